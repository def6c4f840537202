// Fuzzes the batch interpreter's line handling: the percent expansion of a
// line with parameters and variables, and the parse of the expanded line.
#include "fuzz_input.h"
#include "command_parse.h"
#include "percent_expand.h"
#include "redirections.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A few variables, one of them holding characters the parser cares about.
const char* variable_lookup(const char* name)
{
    if (std::strcmp(name, "PATH") == 0) return "/bin:/usr/bin";
    if (std::strcmp(name, "SPECIAL") == 0) return "\"a & b | c > d\" %X% ^";
    if (std::strcmp(name, "EMPTY") == 0) return "";
    return nullptr;
}

// Walks a parsed command so that every field is read.
std::size_t command_walk(const JobCommand& command)
{
    std::size_t total = command.text.size() + command.stdout_path.size() + command.stderr_path.size() +
                        command.stdin_path.size() + command.path.size();
    for (const std::string& word : command.words) total += word.size();
    if (command.kind == COMMAND_IF && command.then_command.size() != 1) __builtin_trap();
    if (command.kind == COMMAND_RUN && command.words.empty()) __builtin_trap();
    if (command.kind == COMMAND_DEL && command.words.empty()) __builtin_trap();
    for (const JobCommand& then : command.then_command) total += command_walk(then);
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> params = {"scenejob.bat", "first", "a b", "\"quoted\""};
    const std::string expanded = percent_expand(line, params, variable_lookup);
    for (const std::string* text : {&expanded, &line}) {
        JobCommand command;
        // A refused line is marked so, and prints its message.
        if (!command_parse_line(*text, command) && command.kind != COMMAND_INVALID) __builtin_trap();
        command_walk(command);
    }
    name_is_null_device(line);
    return 0;
}
