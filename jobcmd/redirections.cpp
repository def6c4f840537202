// redirections.cpp -- takes the redirections out of a command.
#include "redirections.h"

#include "words.h"

// One pass copies plain text to cleaned and stores the targets in command. A refusal stops midway,
// so after a 0 both may be half filled.
int redirections_strip(const std::string& text, JobCommand& command, std::string& cleaned)
{
    cleaned.clear();
    bool quoted = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        // Inside quotes even a caret is plain text.
        if (quoted || (c != '^' && c != '>' && c != '<' && c != '&' && c != '|')) {
            if (c == '"') quoted = !quoted;
            cleaned += c;
            ++pos;
            continue;
        }
        if (c == '^') {
            // The escaped character is copied without being looked at; a caret at the end of the
            // text has none and vanishes.
            if (pos + 1 < text.size()) cleaned += text[pos + 1];
            pos += 2;
            continue;
        }
        if (c == '&' || c == '|') {
            return command_refuse(
                "This interpreter runs one command a line: \"&\" and \"|\" are not supported.");
        }
        // A handle number written directly before ">" belongs to it when it
        // starts a word of its own.
        char handle = c == '<' ? '0' : '1';
        std::size_t kept = cleaned.size();
        // In "a 2>err" the 2 stands alone, so it becomes the handle and leaves cleaned; in
        // "file2>out" it stays in the name and standard output goes to out.
        if (c == '>' && kept > 0 && (cleaned[kept - 1] == '1' || cleaned[kept - 1] == '2') &&
            (kept == 1 || char_is_blank(cleaned[kept - 2]))) {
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
            return command_refuse("This interpreter does not join streams (\">&\").");
        }
        pos = blanks_skip(text, pos);
        std::string target;
        bool target_quoted = false;
        while (pos < text.size()) {
            char t = text[pos];
            // Unlike in the command text, quotes around a target are removed.
            if (t == '"') {
                target_quoted = !target_quoted;
            } else if (!target_quoted && (char_is_blank(t) || t == '>' || t == '<' || t == '&' || t == '|')) {
                // The sign is not consumed, so in "<in>out" the outer loop meets ">" next.
                break;
            } else {
                target += t;
            }
            ++pos;
        }
        if (target.empty()) return command_refuse(SYNTAX_MESSAGE);
        if (handle == '0') {
            command.stdin_path = target;
        } else if (handle == '1') {
            command.stdout_path = target;
            // Set together with the path, so after ">> a > b" the file b is not appended to.
            command.stdout_append = append;
        } else {
            if (append) return command_refuse("This interpreter does not append standard error (\"2>>\").");
            command.stderr_path = target;
        }
    }
    return 1;
}

int name_is_null_device(const std::string& name)
{
    std::string device = text_lower(name);
    // One colon goes before the dots, so "nul.:" matches too.
    if (!device.empty() && device.back() == ':') device.pop_back();
    while (!device.empty() && device.back() == '.') device.pop_back();
    return device == "nul" ? 1 : 0;
}
