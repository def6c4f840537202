// jobcmd.cpp -- runs a batch file as the console platform's interpreter does.
//
// The batch file is read whole, then run line by line: each line has its
// percent signs expanded (percent_expand.h), is taken apart
// (command_parse.h), is echoed unless it begins with "@" or echo is off,
// and is run.  A jump searches the label from the line after the jump to the
// end of the file and then from the start, as the platform's interpreter
// does.
#include "jobcmd.h"

#include "command_parse.h"
#include "percent_expand.h"
#include "platform.h"
#include "redirections.h"
#include "words.h"

#include <cstdio>
#include <cstdlib>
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

const char* environment_lookup(const char* name)
{
    return std::getenv(name);
}

void usage_print()
{
    std::fprintf(stderr,
                 "Version 1.0\n"
                 "The batch interpreter of the scenery tool chain.\n"
                 "It runs the batch jobs that SCENEJOB writes.\n"
                 "\n"
                 "Usage: jobcmd /c batchfile [parameters]\n");
}

// "/c" and a batch file name.
int arguments_check(int argc, char** argv)
{
    if (argc >= 3 && text_lower(argv[1]) == "/c") return 1;
    usage_print();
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
    return name_is_null_device(name) ? std::string(NULL_DEVICE_PATH) : file_resolve_name(name);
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
        std::fprintf(streams.err, OUTPUT_WRITE_MESSAGE, streams.out_name.c_str());
        written = 0;
    }
    streams.err_file.reset();
    return written;
}

// Creates a program's redirection target as the interpreter does before the
// program starts, and gives back the name the program's stream opens.
int program_target_prepare(const std::string& name, bool append, std::string& target)
{
    if (name_is_null_device(name)) {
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
    std::string wanted = text_lower(label);
    std::size_t count = state.lines.size();
    for (std::size_t step = 0; step < count; ++step) {
        std::size_t index = (state.next_line + step) % count;
        std::string found;
        if (line_is_label(state.lines[index], found) && text_lower(found) == wanted) {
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

int if_test_holds(const JobCommand& command, const JobState& state)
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
        if (if_test_holds(command, state)) command_run(state, command.then_command[0]);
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
            if (text_lower(word) != "/b") {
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
        JobCommand command;
        int parsed = command_parse_line(line, command);
        if (command.kind == COMMAND_EMPTY && command.stdout_path.empty()) continue;
        if (command.kind != COMMAND_LABEL && command.echoed && state.echo_on) {
            std::printf("\n%s%s\n", ECHO_PROMPT, blanks_trim(line).c_str());
        }
        if (!parsed) {
            // A line that cannot run ends the job; its message was printed.
            state.error_level = 1;
            state.ended = true;
            continue;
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
