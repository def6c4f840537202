// jobcmd.cpp -- runs a batch file as the console platform's interpreter does.
//
// The batch file is read whole, then run line by line: each line has its
// percent signs expanded, is echoed unless it begins with "@" or echo is
// off, is taken apart by command_parse_line and is run.  A jump searches the
// label from the line after the jump to the end of the file and then from
// the start, as the platform's interpreter does.
#include "jobcmd.h"

#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The state of one run of a batch job.
struct JobState {
    std::vector<std::string> lines;   // the batch file, without line ends
    std::vector<std::string> params;  // %0: the batch file's name; %1...: its parameters
    std::size_t next_line = 0;        // the line to run next
    int error_level = 0;              // exit code of the program run last
    bool echo_on = true;              // lines without "@" are echoed
    bool ended = false;               // exit, goto :eof or a fault ended the job
};

// Where one command's standard streams go while it runs.
struct CommandStreams {
    FilePtr out_file{nullptr, std::fclose};
    FilePtr err_file{nullptr, std::fclose};
    std::string out_name;        // the file behind out_file, for messages
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

constexpr const char* SYNTAX_MESSAGE = "The syntax of the command is incorrect.";
// "if" inside "if" at most this deep, so that no line can exhaust the stack.
constexpr int MAX_IF_NESTING = 32;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

char lower_char(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_text(std::string text)
{
    for (char& c : text) c = lower_char(c);
    return text;
}

std::size_t skip_blanks(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    return pos;
}

std::string trim_blanks(const std::string& text)
{
    std::size_t start = skip_blanks(text, 0);
    std::size_t end = text.size();
    while (end > start && is_blank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// The letters a command begins with, in lower case: the name of one of the
// interpreter's own commands when it is one.
std::string command_name(const std::string& text)
{
    std::string name;
    for (char c : text) {
        char low = lower_char(c);
        if (low < 'a' || low > 'z') break;
        name += low;
    }
    return name;
}

// The next word from pos on: blanks separate words, double quotes group
// them and are removed.  false when only blanks are left.
bool take_word(const std::string& text, std::size_t& pos, std::string& word)
{
    pos = skip_blanks(text, pos);
    if (pos >= text.size()) return false;
    word.clear();
    bool quoted = false;
    while (pos < text.size() && (quoted || !is_blank(text[pos]))) {
        if (text[pos] == '"') quoted = !quoted;
        else word += text[pos];
        ++pos;
    }
    return true;
}

std::vector<std::string> split_words(const std::string& text, std::size_t pos)
{
    std::vector<std::string> words;
    std::string word;
    while (take_word(text, pos, word)) words.push_back(word);
    return words;
}

// Takes the redirections out of a command (outside double quotes) into
// command and removes the carets that escape a character; cleaned is what
// remains, double quotes kept.  An empty return means success, anything else
// is the reason the line cannot run.
std::string redirections_strip(const std::string& text, JobCommand& command, std::string& cleaned)
{
    cleaned.clear();
    bool quoted = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        if (quoted || (c != '^' && c != '>' && c != '<' && c != '&' && c != '|')) {
            if (c == '"') quoted = !quoted;
            cleaned += c;
            ++pos;
            continue;
        }
        if (c == '^') {
            if (pos + 1 < text.size()) cleaned += text[pos + 1];
            pos += 2;
            continue;
        }
        if (c == '&' || c == '|') {
            return "This interpreter runs one command a line: \"&\" and \"|\" are not supported.";
        }
        // A handle number written directly before ">" belongs to it when it
        // starts a word of its own.
        char handle = c == '<' ? '0' : '1';
        std::size_t kept = cleaned.size();
        if (c == '>' && kept > 0 && (cleaned[kept - 1] == '1' || cleaned[kept - 1] == '2') &&
            (kept == 1 || is_blank(cleaned[kept - 2]))) {
            handle = cleaned[kept - 1];
            cleaned.pop_back();
        }
        ++pos;
        bool append = false;
        if (c == '>' && pos < text.size() && text[pos] == '>') {
            append = true;
            ++pos;
        }
        if (pos < text.size() && text[pos] == '&') {
            return "This interpreter does not join streams (\">&\").";
        }
        pos = skip_blanks(text, pos);
        std::string target;
        bool target_quoted = false;
        while (pos < text.size()) {
            char t = text[pos];
            if (t == '"') {
                target_quoted = !target_quoted;
            } else if (!target_quoted && (is_blank(t) || t == '>' || t == '<' || t == '&' || t == '|')) {
                break;
            } else {
                target += t;
            }
            ++pos;
        }
        if (target.empty()) return SYNTAX_MESSAGE;
        if (handle == '0') {
            command.stdin_path = target;
        } else if (handle == '1') {
            command.stdout_path = target;
            command.stdout_append = append;
        } else {
            if (append) return "This interpreter does not append standard error (\"2>>\").";
            command.stderr_path = target;
        }
    }
    return std::string();
}

JobCommand invalid_command(const std::string& reason)
{
    JobCommand command;
    command.kind = COMMAND_INVALID;
    command.text = reason;
    return command;
}

JobCommand command_parse(const std::string& text, int nesting);

// "if [not] errorlevel N command" and "if [not] exist name command"; text
// starts after "if".
JobCommand if_parse(const std::string& text, int nesting)
{
    if (nesting >= MAX_IF_NESTING) return invalid_command("Too many \"if\" commands in one line.");
    JobCommand command;
    command.kind = COMMAND_IF;
    std::size_t pos = 0;
    std::string word;
    if (!take_word(text, pos, word)) return invalid_command(SYNTAX_MESSAGE);
    if (lower_text(word) == "not") {
        command.negate = true;
        if (!take_word(text, pos, word)) return invalid_command(SYNTAX_MESSAGE);
    }
    std::string test = lower_text(word);
    if (test == "errorlevel") {
        command.test = IF_ERRORLEVEL;
        if (!take_word(text, pos, word) || word.empty()) return invalid_command(SYNTAX_MESSAGE);
        std::size_t digit = word[0] == '-' ? 1 : 0;
        if (digit == word.size()) return invalid_command(SYNTAX_MESSAGE);
        for (; digit < word.size(); ++digit) {
            if (word[digit] < '0' || word[digit] > '9') return invalid_command(SYNTAX_MESSAGE);
        }
        command.level = text_to_int(word.c_str());
    } else if (test == "exist") {
        command.test = IF_EXIST;
        if (!take_word(text, pos, word) || word.empty()) return invalid_command(SYNTAX_MESSAGE);
        command.path = word;
    } else {
        return invalid_command("This interpreter runs only \"if errorlevel\" and \"if exist\".");
    }
    std::string rest = text.substr(skip_blanks(text, pos));
    if (rest.empty()) return invalid_command(SYNTAX_MESSAGE);
    JobCommand then_command = command_parse(rest, nesting + 1);
    if (then_command.kind == COMMAND_INVALID) return then_command;
    command.then_command.push_back(then_command);
    return command;
}

// "echo" and what follows it; cleaned begins with the four letters.
void echo_parse(const std::string& cleaned, JobCommand& command)
{
    const std::size_t after = 4;
    command.kind = COMMAND_ECHO_STATE;
    if (after >= cleaned.size()) return;
    std::string rest = cleaned.substr(after + 1);
    if (cleaned[after] == '.' || cleaned[after] == ':') {
        command.kind = COMMAND_ECHO;
        command.text = rest;
        return;
    }
    std::string state = lower_text(trim_blanks(rest));
    if (state.empty()) return;
    if (state == "on" || state == "off") {
        command.text = state;
        return;
    }
    command.kind = COMMAND_ECHO;
    command.text = rest;
}

// One command, without its "@"s: the interpreter's own commands by their
// names, anything else a program.
JobCommand command_parse(const std::string& text, int nesting)
{
    std::string name = command_name(text);
    char after = name.size() < text.size() ? text[name.size()] : ' ';
    if (name == "rem" && is_blank(after)) {
        JobCommand command;
        command.kind = COMMAND_REM;
        return command;
    }
    if (name == "if" && is_blank(after)) return if_parse(text.substr(2), nesting);

    JobCommand command;
    std::string cleaned;
    std::string fault = redirections_strip(text, command, cleaned);
    if (!fault.empty()) return invalid_command(fault);
    cleaned = cleaned.substr(skip_blanks(cleaned, 0));
    name = command_name(cleaned);
    after = name.size() < cleaned.size() ? cleaned[name.size()] : ' ';

    if (name == "echo" && (is_blank(after) || after == '.' || after == ':')) {
        echo_parse(cleaned, command);
    } else if (name == "goto" && (is_blank(after) || after == ':')) {
        std::size_t pos = 4;
        std::string label;
        take_word(cleaned, pos, label);
        if (!label.empty() && label[0] == ':') label.erase(0, 1);
        if (label.empty()) return invalid_command("No batch label specified to GOTO command.");
        command.kind = COMMAND_GOTO;
        command.text = label;
    } else if ((name == "del" || name == "erase") && is_blank(after)) {
        command.kind = COMMAND_DEL;
        for (const std::string& word : split_words(cleaned, name.size())) {
            if (!word.empty() && word[0] != '/') command.words.push_back(word);
        }
        if (command.words.empty()) return invalid_command(SYNTAX_MESSAGE);
    } else if (name == "exit" && is_blank(after)) {
        command.kind = COMMAND_EXIT;
        command.words = split_words(cleaned, name.size());
    } else {
        command.words = split_words(cleaned, 0);
        command.kind = command.words.empty() ? COMMAND_EMPTY : COMMAND_RUN;
    }
    return command;
}

}  // namespace

int is_null_device_name(const std::string& name)
{
    std::string device = lower_text(name);
    if (!device.empty() && device.back() == ':') device.pop_back();
    while (!device.empty() && device.back() == '.') device.pop_back();
    return device == "nul" ? 1 : 0;
}

std::string percent_expand(const std::string& line, const std::vector<std::string>& params,
                           EnvLookup lookup)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        char c = line[pos];
        if (c != '%') {
            out += c;
            ++pos;
            continue;
        }
        char next = pos + 1 < line.size() ? line[pos + 1] : '\0';
        if (next == '%') {
            out += '%';
            pos += 2;
        } else if (next >= '0' && next <= '9') {
            std::size_t index = static_cast<std::size_t>(next - '0');
            if (index < params.size()) out += params[index];
            pos += 2;
        } else if (next == '*') {
            for (std::size_t i = 1; i < params.size(); ++i) {
                if (i > 1) out += ' ';
                out += params[i];
            }
            pos += 2;
        } else {
            std::size_t close = line.find('%', pos + 1);
            if (close == std::string::npos) {
                ++pos;  // a lone percent sign is dropped
                continue;
            }
            std::string name = line.substr(pos + 1, close - pos - 1);
            const char* value = name.empty() ? nullptr : lookup(name.c_str());
            if (!value && !name.empty()) {
                // Variable names ignore letter case on the platform.
                std::string upper = name;
                for (char& u : upper) u = u >= 'a' && u <= 'z' ? static_cast<char>(u - 'a' + 'A') : u;
                value = lookup(upper.c_str());
            }
            if (value) out += value;
            pos = close + 1;
        }
    }
    return out;
}

JobCommand command_parse_line(const std::string& line)
{
    std::size_t pos = skip_blanks(line, 0);
    if (pos < line.size() && line[pos] == ':') {
        JobCommand label;
        label.kind = COMMAND_LABEL;
        label.echoed = false;
        std::size_t end = pos + 1;
        while (end < line.size() && !is_blank(line[end])) ++end;
        label.text = line.substr(pos + 1, end - pos - 1);
        return label;
    }
    bool echoed = true;
    while (pos < line.size() && (line[pos] == '@' || is_blank(line[pos]))) {
        if (line[pos] == '@') echoed = false;
        ++pos;
    }
    JobCommand command;
    if (pos < line.size()) command = command_parse(line.substr(pos), 0);
    command.echoed = echoed;
    return command;
}

namespace {

const char* environment_lookup(const char* name)
{
    return std::getenv(name);
}

// "/c" and a batch file name.
int arguments_check(int argc, char** argv)
{
    if (argc >= 3 && lower_text(argv[1]) == "/c") return 1;
    std::fprintf(stderr,
                 "Version 1.0\n"
                 "The batch interpreter of the scenery tool chain.\n"
                 "It runs the batch jobs that SCENEJOB writes.\n"
                 "\n"
                 "Usage: jobcmd /c batchfile [parameters]\n");
    return 0;
}

// Reads the batch file whole, its lines without their line ends; a name
// without an extension also finds the name with ".bat" or ".cmd".
int batch_file_load(const char* path, JobState& state)
{
    std::string name = path;
    FilePtr file = file_open(name.c_str(), "r");
    std::size_t slash = name.find_last_of('/');
    std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!file && leaf.find('.') == std::string::npos) {
        for (const char* extension : {".bat", ".cmd"}) {
            file = file_open((name + extension).c_str(), "r");
            if (file) break;
        }
    }
    if (!file) {
        std::fprintf(stderr, "Cannot open the batch file \"%s\".\n", path);
        return 0;
    }
    char buffer[LINE_BUFFER_SIZE];
    std::string line;
    bool pending = false;
    while (std::fgets(buffer, sizeof buffer, file.get())) {
        line += buffer;
        pending = true;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            state.lines.push_back(line);
            line.clear();
            pending = false;
        }
    }
    if (std::ferror(file.get())) {
        std::fprintf(stderr, "Cannot read the batch file \"%s\".\n", path);
        return 0;
    }
    if (pending) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        state.lines.push_back(line);
    }
    return 1;
}

std::string redirect_target(const std::string& name)
{
    return is_null_device_name(name) ? std::string(NULL_DEVICE_PATH) : file_resolve_name(name);
}

// Opens the text streams an interpreter's own command writes to.
int command_streams_open(const JobCommand& command, CommandStreams& streams)
{
    if (!command.stdin_path.empty() && !file_open(redirect_target(command.stdin_path).c_str(), "rb")) {
        std::fprintf(stderr, "The system cannot find the file \"%s\".\n", command.stdin_path.c_str());
        return 0;
    }
    if (!command.stderr_path.empty()) {
        streams.err_file = file_open(redirect_target(command.stderr_path).c_str(), "w");
        if (!streams.err_file) {
            std::fprintf(stderr, "Cannot open \"%s\" for standard error.\n", command.stderr_path.c_str());
            return 0;
        }
        streams.err = streams.err_file.get();
    }
    if (!command.stdout_path.empty()) {
        streams.out_name = command.stdout_path;
        streams.out_file = file_open(redirect_target(command.stdout_path).c_str(),
                                     command.stdout_append ? "a" : "w");
        if (!streams.out_file) {
            std::fprintf(streams.err, "Cannot open \"%s\" for standard output.\n",
                         command.stdout_path.c_str());
            return 0;
        }
        streams.out = streams.out_file.get();
    }
    return 1;
}

// Closes the redirected streams; 0 when the output could not be written.
int command_streams_close(CommandStreams& streams)
{
    int written = 1;
    if (streams.out_file && !file_close_output(streams.out_file)) {
        std::fprintf(streams.err, "Cannot write output file \"%s\".\n", streams.out_name.c_str());
        written = 0;
    }
    streams.err_file.reset();
    return written;
}

// Creates a program's redirection target as the interpreter does before the
// program starts, and gives back the name the program's stream opens.
int program_target_prepare(const std::string& name, bool append, std::string& target)
{
    if (is_null_device_name(name)) {
        target = NULL_DEVICE_PATH;
        return 1;
    }
    FilePtr created = file_open(name.c_str(), append ? "ab" : "wb");
    if (!created) return 0;
    created.reset();
    target = file_resolve_name(name);
    return 1;
}

// Starts a program and waits for it; its exit code becomes the error level.
void program_command_run(JobState& state, const JobCommand& command)
{
    RunOptions options;
    if (!command.stdin_path.empty()) {
        options.stdin_path = redirect_target(command.stdin_path);
        if (!file_open(options.stdin_path.c_str(), "rb")) {
            std::fprintf(stderr, "The system cannot find the file \"%s\".\n", command.stdin_path.c_str());
            state.error_level = 1;
            return;
        }
    }
    if (!command.stdout_path.empty() &&
        !program_target_prepare(command.stdout_path, command.stdout_append, options.stdout_path)) {
        std::fprintf(stderr, "Cannot open \"%s\" for standard output.\n", command.stdout_path.c_str());
        state.error_level = 1;
        return;
    }
    options.stdout_append = command.stdout_append;
    if (!command.stderr_path.empty() &&
        !program_target_prepare(command.stderr_path, false, options.stderr_path)) {
        std::fprintf(stderr, "Cannot open \"%s\" for standard error.\n", command.stderr_path.c_str());
        state.error_level = 1;
        return;
    }

    std::fflush(stdout);
    std::fflush(stderr);
    const std::string& name = command.words[0];
    std::vector<std::string> args(command.words.begin() + 1, command.words.end());
    RunResult result = program_run(name, args, options);
    if (result.status == RUN_EXITED) {
        state.error_level = result.exit_code;
        return;
    }
    // The interpreter's own message goes where the line sent standard error.
    FilePtr err_file(nullptr, std::fclose);
    if (!options.stderr_path.empty()) err_file = file_open(options.stderr_path.c_str(), "a");
    std::FILE* err = err_file ? err_file.get() : stderr;
    if (result.status == RUN_NOT_FOUND) {
        std::fprintf(err,
                     "'%s' is not recognized as an internal or external command, operable program "
                     "or batch file.\n",
                     name.c_str());
        state.error_level = ERRORLEVEL_NOT_FOUND;
    } else {
        std::fprintf(err, "'%s' cannot be started.\n", name.c_str());
        state.error_level = 1;
    }
}

// Moves to the line after the label; a missing label ends the job.
void goto_run(JobState& state, const std::string& label, std::FILE* err)
{
    std::string wanted = lower_text(label);
    std::size_t count = state.lines.size();
    for (std::size_t step = 0; step < count; ++step) {
        std::size_t index = (state.next_line + step) % count;
        JobCommand line = command_parse_line(state.lines[index]);
        if (line.kind == COMMAND_LABEL && lower_text(line.text) == wanted) {
            state.next_line = index + 1;
            return;
        }
    }
    if (wanted == "eof") {
        state.ended = true;
        return;
    }
    std::fprintf(err, "The system cannot find the batch label specified - %s\n", label.c_str());
    state.error_level = 1;
    state.ended = true;
}

// Deletes each name; the error level is 0 afterwards whatever was found.
void del_run(JobState& state, const JobCommand& command, std::FILE* err)
{
    for (const std::string& name : command.words) {
        if (file_remove(name.c_str())) continue;
        std::error_code ignored;
        std::string resolved = file_resolve_name(name);
        if (!resolved.empty() && std::filesystem::exists(resolved, ignored)) {
            std::fprintf(err, "Could not delete \"%s\".\n", name.c_str());
        } else {
            std::filesystem::path shown = std::filesystem::absolute(name, ignored);
            std::fprintf(err, "Could Not Find %s\n", shown.empty() ? name.c_str() : shown.string().c_str());
        }
    }
    state.error_level = 0;
}

int if_test(const JobCommand& command, const JobState& state)
{
    bool holds;
    if (command.test == IF_ERRORLEVEL) {
        holds = state.error_level >= command.level;
    } else {
        std::error_code ignored;
        std::string resolved = file_resolve_name(command.path);
        holds = !resolved.empty() && std::filesystem::exists(resolved, ignored);
    }
    return holds != command.negate ? 1 : 0;
}

void command_run(JobState& state, const JobCommand& command)
{
    if (command.kind == COMMAND_RUN) {
        program_command_run(state, command);
        return;
    }
    if (command.kind == COMMAND_IF) {
        if (if_test(command, state)) command_run(state, command.then_command[0]);
        return;
    }
    if (command.kind == COMMAND_INVALID) {
        std::fprintf(stderr, "%s\n", command.text.c_str());
        state.error_level = 1;
        state.ended = true;
        return;
    }
    if (command.kind == COMMAND_LABEL || command.kind == COMMAND_REM) return;
    CommandStreams streams;
    if (!command_streams_open(command, streams)) {
        state.error_level = 1;
        return;
    }
    switch (command.kind) {
    case COMMAND_ECHO:
        std::fprintf(streams.out, "%s\n", command.text.c_str());
        break;
    case COMMAND_ECHO_STATE:
        if (command.text.empty()) std::fprintf(streams.out, "ECHO is %s.\n", state.echo_on ? "on" : "off");
        else state.echo_on = command.text == "on";
        break;
    case COMMAND_GOTO:
        goto_run(state, command.text, streams.err);
        break;
    case COMMAND_DEL:
        del_run(state, command, streams.err);
        break;
    case COMMAND_EXIT:
        for (const std::string& word : command.words) {
            if (lower_text(word) != "/b") {
                state.error_level = text_to_int(word.c_str());
                break;
            }
        }
        state.ended = true;
        break;
    default:
        break;
    }
    if (!command_streams_close(streams)) state.error_level = 1;
}

// Runs the lines from the first until the job ends or runs out of lines.
void batch_run(JobState& state)
{
    while (!state.ended && state.next_line < state.lines.size()) {
        std::string line = percent_expand(state.lines[state.next_line], state.params, environment_lookup);
        ++state.next_line;
        JobCommand command = command_parse_line(line);
        if (command.kind == COMMAND_EMPTY && command.stdout_path.empty()) continue;
        if (command.kind != COMMAND_LABEL && command.echoed && state.echo_on) {
            std::printf("\n%s%s\n", ECHO_PROMPT, trim_blanks(line).c_str());
        }
        command_run(state, command);
    }
    std::fflush(stdout);
}

}  // namespace

int jobcmd_main(int argc, char** argv)
{
    if (!arguments_check(argc, argv)) return JOBCMD_USAGE;
    JobState state;
    for (int i = 2; i < argc; ++i) state.params.push_back(argv[i]);
    if (!batch_file_load(argv[2], state)) return JOBCMD_BATCH_FILE;
    batch_run(state);
    return state.error_level;
}
