// command_parse.h -- one line of a batch file, taken apart.
//
// A line is a label (":name"), or "@"s and blanks followed by one command:
// "rem", "if", "echo", "goto", "del"/"erase", "exit" or a program with its
// arguments, with its redirections taken out (redirections.h).  A line this
// interpreter cannot run is refused: its message is printed when it is
// taken apart, which is when it is about to run.
#ifndef JOBCMD_COMMAND_PARSE_H
#define JOBCMD_COMMAND_PARSE_H

#include <string>
#include <vector>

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
    COMMAND_INVALID      // a line this interpreter cannot run; refused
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

// The message of a line whose form is wrong.
extern const char* const SYNTAX_MESSAGE;

// Takes one (expanded) line apart: 1 and the command, or 0 when the line
// cannot run (kind COMMAND_INVALID, its message printed to standard error).
int command_parse_line(const std::string& line, JobCommand& command);
// true when the line is a label; label is its name, without the ":".
bool line_is_label(const std::string& line, std::string& label);
// Prints why a line cannot run, on a line of its own: always 0.
int command_refuse(const char* message);

#endif
