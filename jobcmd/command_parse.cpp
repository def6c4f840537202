// command_parse.cpp -- takes a batch line apart: labels, "@", the
// interpreter's own commands ("rem", "if", "echo", "goto", "del", "exit")
// and programs with their arguments.
#include "command_parse.h"

#include "platform.h"
#include "redirections.h"
#include "words.h"

#include <cstdio>

// Turns one batch line into a JobCommand without running anything. command_parse_line settles
// labels and "@" first and hands the rest to command_parse, which picks the kind from the leading
// name. An "if" goes back into command_parse for the command it guards, so the two recurse with a
// depth count carried along. A refusal travels up as 0, and command_parse_line then replaces the
// half-filled command with an invalid one.
const char* const SYNTAX_MESSAGE = "The syntax of the command is incorrect.";

namespace {

// "if" inside "if" at most this deep, so that no line can exhaust the stack.
constexpr int MAX_IF_NESTING = 32;

// nesting is the number of "if"s already around text: 0 from command_parse_line, one more for each
// test passed.
int command_parse(const std::string& text, int nesting, JobCommand& command);

// "if [not] errorlevel N command" and "if [not] exist name command"; text
// starts after "if".
int if_parse(const std::string& text, int nesting, JobCommand& command)
{
    // The first "if" of a line arrives with nesting 0, so 32 of them pass and the 33rd is refused.
    if (nesting >= MAX_IF_NESTING) return command_refuse("Too many \"if\" commands in one line.");
    command.kind = COMMAND_IF;
    std::size_t pos = 0;
    std::string word;
    if (!word_take(text, pos, word)) return command_refuse(SYNTAX_MESSAGE);
    if (text_lower(word) == "not") {
        command.negate = true;
        if (!word_take(text, pos, word)) return command_refuse(SYNTAX_MESSAGE);
    }
    std::string test = text_lower(word);
    if (test == "errorlevel") {
        command.test = IF_ERRORLEVEL;
        if (!word_take(text, pos, word) || word.empty()) return command_refuse(SYNTAX_MESSAGE);
        // One leading minus is allowed: "-1" passes, while "-" alone and "1x" are refused before
        // text_to_int sees them.
        std::size_t digit = word[0] == '-' ? 1 : 0;
        if (digit == word.size()) return command_refuse(SYNTAX_MESSAGE);
        for (; digit < word.size(); ++digit) {
            if (!text_is_digit(word[digit])) return command_refuse(SYNTAX_MESSAGE);
        }
        command.level = text_to_int(word.c_str());
    } else if (test == "exist") {
        command.test = IF_EXIST;
        if (!word_take(text, pos, word) || word.empty()) return command_refuse(SYNTAX_MESSAGE);
        command.path = word;
    } else {
        return command_refuse("This interpreter runs only \"if errorlevel\" and \"if exist\".");
    }
    std::string rest = text.substr(blanks_skip(text, pos));
    if (rest.empty()) return command_refuse(SYNTAX_MESSAGE);
    // The guarded command gets its own JobCommand, so its words and redirections land there and
    // not on the "if".
    JobCommand then_command;
    if (!command_parse(rest, nesting + 1, then_command)) return 0;
    command.then_command.push_back(then_command);
    return 1;
}

// "echo" and what follows it; cleaned begins with the four letters.
void echo_parse(const std::string& cleaned, JobCommand& command)
{
    const std::size_t after = 4;
    command.kind = COMMAND_ECHO_STATE;
    if (after >= cleaned.size()) return;
    std::string rest = cleaned.substr(after + 1);
    // After "." or ":" the text is taken as it stands: "echo.off" prints "off", where "echo off"
    // switches the state.
    if (cleaned[after] == '.' || cleaned[after] == ':') {
        command.kind = COMMAND_ECHO;
        command.text = rest;
        return;
    }
    std::string state = text_lower(blanks_trim(rest));
    if (state.empty()) return;
    if (state == "on" || state == "off") {
        command.text = state;
        return;
    }
    command.kind = COMMAND_ECHO;
    command.text = rest;
}

// "goto label" or "goto :label"; cleaned begins with the four letters.
int goto_parse(const std::string& cleaned, JobCommand& command)
{
    std::size_t pos = 4;
    std::string label;
    word_take(cleaned, pos, label);
    // "goto:end" starts reading at the colon, so both spellings end up as "end".
    if (!label.empty() && label[0] == ':') label.erase(0, 1);
    if (label.empty()) return command_refuse("No batch label specified to GOTO command.");
    command.kind = COMMAND_GOTO;
    command.text = label;
    return 1;
}

// One command, without its "@"s: the interpreter's own commands by their
// names, anything else a program.
int command_parse(const std::string& text, int nesting, JobCommand& command)
{
    std::string name = command_name(text);
    char after = name.size() < text.size() ? text[name.size()] : ' ';
    // "rem" and "if" are settled before redirections_strip: a remark's "> nul" must redirect
    // nothing, and the signs after "if" belong to the guarded command.
    if (name == "rem" && char_is_blank(after)) {
        command.kind = COMMAND_REM;
        return 1;
    }
    if (name == "if" && char_is_blank(after)) return if_parse(text.substr(2), nesting, command);

    std::string cleaned;
    if (!redirections_strip(text, command, cleaned)) return 0;
    cleaned = cleaned.substr(blanks_skip(cleaned, 0));
    // The name is read again because the text may have begun with a redirection, which hid the
    // command until it was taken out.
    name = command_name(cleaned);
    after = name.size() < cleaned.size() ? cleaned[name.size()] : ' ';

    if (name == "echo" && (char_is_blank(after) || after == '.' || after == ':')) {
        echo_parse(cleaned, command);
    } else if (name == "goto" && (char_is_blank(after) || after == ':')) {
        return goto_parse(cleaned, command);
    } else if ((name == "del" || name == "erase") && char_is_blank(after)) {
        command.kind = COMMAND_DEL;
        for (const std::string& word : words_split(cleaned, name.size())) {
            if (!word.empty() && word[0] != '/') command.words.push_back(word);
        }
        if (command.words.empty()) return command_refuse(SYNTAX_MESSAGE);
    } else if (name == "exit" && char_is_blank(after)) {
        command.kind = COMMAND_EXIT;
        command.words = words_split(cleaned, name.size());
    } else {
        command.words = words_split(cleaned, 0);
        // A line with only a redirection has no words but keeps its stdout_path, by which
        // batch_run tells it from a blank line.
        command.kind = command.words.empty() ? COMMAND_EMPTY : COMMAND_RUN;
    }
    return 1;
}

}  // namespace

int command_refuse(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    return 0;
}

bool line_is_label(const std::string& line, std::string& label)
{
    std::size_t pos = blanks_skip(line, 0);
    if (pos >= line.size() || line[pos] != ':') return false;
    std::size_t end = pos + 1;
    while (end < line.size() && !char_is_blank(line[end])) ++end;
    // In "  :End x" the colon is at 2 and the blank at 6, so 3 characters from 3 on give "End".
    label = line.substr(pos + 1, end - pos - 1);
    return true;
}

int command_parse_line(const std::string& line, JobCommand& command)
{
    // Clears what an earlier line left, since callers may pass the same object again.
    command = JobCommand();
    std::string label;
    if (line_is_label(line, label)) {
        command.kind = COMMAND_LABEL;
        command.echoed = false;
        command.text = label;
        return 1;
    }
    std::size_t pos = blanks_skip(line, 0);
    bool echoed = true;
    while (pos < line.size() && (line[pos] == '@' || char_is_blank(line[pos]))) {
        if (line[pos] == '@') echoed = false;
        ++pos;
    }
    int parsed = 1;
    if (pos < line.size()) {
        parsed = command_parse(line.substr(pos), 0, command);
        if (!parsed) {
            command = JobCommand();
            command.kind = COMMAND_INVALID;
        }
    }
    // Set last, because a refusal replaces the command with a default one whose echoed is true.
    command.echoed = echoed;
    return parsed;
}
