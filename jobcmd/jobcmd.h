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
//                          (double quotes group words and are removed),
//                          looked up beside jobcmd and then along PATH (on
//                          POSIX systems never in the current folder, where
//                          a program could be planted)
//
// Lines without "@" are echoed, after an empty line, behind the prompt
// "jobcmd> " while echo is on.  The error level is the exit code of the
// program run last; "echo", "goto" and "if" keep it, "del" sets it to 0 (also
// for a missing file), a program that cannot be found sets 9009.  The exit
// code of jobcmd is the error level after the last line.  A SIGINT, SIGTERM
// or SIGHUP while a program runs is passed on to it and, once it has ended,
// ends jobcmd as the signal would have.
//
//   words.cpp           blanks, letter case and the words of a line
//   percent_expand.cpp  the percent signs, replaced before a line is taken apart
//   redirections.cpp    "<", ">", ">>", "2>" and "^" taken out of a command
//   command_parse.cpp   labels, "@", rem, if, echo, goto, del, exit, programs
//   jobcmd.cpp          running the lines, and the entry function
#ifndef JOBCMD_JOBCMD_H
#define JOBCMD_JOBCMD_H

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

int jobcmd_main(int argc, char** argv);

#endif
