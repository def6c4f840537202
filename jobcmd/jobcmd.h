// jobcmd.h -- the batch interpreter that runs the scenery batch job.
//
// jobcmd /c batchfile [parameters]
//
// Runs a batch file line by line, as the console platform's own command
// interpreter does for the language the batch job uses:
//
//   @line                  the line is not echoed before it runs
//   echo text, echo.       print a text or an empty line; echo on / echo off
//   > file, >> file        standard output into a file ("nul" discards it);
//   2> file, < file        standard error into a file, standard input from one
//   :label, goto label     jump (labels ignore letter case; goto :eof ends)
//   if [not] errorlevel N command    true when the error level is N or more
//   if [not] exist name command      true when the file exists
//   del name...            delete under the platform's name rules
//   rem text               a remark
//   exit [/b] [code]       end the job, with that error level when given
//   %%                     a percent sign; %0-%9 and %* the parameters,
//                          %NAME% an environment variable (empty when unset)
//   ^c                     the character c taken literally
//   anything else          a program started by name, with its arguments
//                          (double quotes group words and are removed)
//
// Lines without "@" are echoed, after an empty line, behind the prompt
// "jobcmd> " while echo is on.  The error level is the exit code of the
// program run last; "echo", "goto" and "if" keep it, "del" sets it to 0 (also
// for a missing file), a program that cannot be found sets 9009.  The exit
// code of jobcmd is the error level after the last line.
#ifndef JOBCMD_JOBCMD_H
#define JOBCMD_JOBCMD_H

#include <string>
#include <vector>

// Exit codes of jobcmd's own checks, in the order they run; after them the
// exit code is the job's error level.
enum JobcmdExit {
    JOBCMD_USAGE = 10,      // not "/c" and a batch file name
    JOBCMD_BATCH_FILE = 1   // the batch file cannot be opened or read
};

// The error level of a program that cannot be found.
constexpr int ERRORLEVEL_NOT_FOUND = 9009;
// What is printed before an echoed line.
constexpr const char* ECHO_PROMPT = "jobcmd> ";
// Bytes read from the batch file at a time; longer lines are joined.
constexpr int LINE_BUFFER_SIZE = 8192;

enum CommandKind {
    COMMAND_EMPTY,       // nothing to run (blank line, or only a redirection)
    COMMAND_LABEL,       // ":label"; text holds the label
    COMMAND_REM,         // a remark
    COMMAND_ECHO,        // print text and a line end
    COMMAND_ECHO_STATE,  // "echo on" / "echo off" (text), or "echo" alone (text empty)
    COMMAND_GOTO,        // text holds the label, without its ":"
    COMMAND_IF,          // test, then run the command in then_command
    COMMAND_DEL,         // words hold the names to delete
    COMMAND_EXIT,        // words hold the words after "exit"
    COMMAND_RUN,         // words hold the program name and its arguments
    COMMAND_INVALID      // a line this interpreter cannot run; text says why
};

enum IfTest {
    IF_ERRORLEVEL,  // the error level is level or more
    IF_EXIST        // the file named path exists
};

// One line of a batch file, taken apart.
struct JobCommand {
    CommandKind kind = COMMAND_EMPTY;
    bool echoed = true;         // the line had no "@"
    std::string text;
    std::vector<std::string> words;
    std::string stdout_path;    // empty: not redirected
    bool stdout_append = false; // ">>" rather than ">"
    std::string stderr_path;
    std::string stdin_path;
    IfTest test = IF_ERRORLEVEL;
    bool negate = false;        // "if not"
    int level = 0;
    std::string path;
    std::vector<JobCommand> then_command;  // one command for COMMAND_IF
};

// Looks up an environment variable: its value, or nullptr when it is unset.
using EnvLookup = const char* (*)(const char* name);

// The line with its percent signs replaced: "%%" by "%", "%0"-"%9" by the
// parameters (params[0] is the batch file's name), "%*" by parameters 1 and
// on, "%NAME%" by the variable's value or nothing; a lone "%" is dropped.
std::string percent_expand(const std::string& line, const std::vector<std::string>& params,
                           EnvLookup lookup);
// Takes one (expanded) line apart.
JobCommand command_parse_line(const std::string& line);
// 1 when a redirection target is the null device "nul" (any letter case).
int is_null_device_name(const std::string& name);

int jobcmd_main(int argc, char** argv);

#endif
