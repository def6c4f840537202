// redirections.h -- the redirections of a command.
//
//   > file, >> file, 1> file   standard output into a file, appended with ">>"
//   2> file                    standard error into a file
//   < file                     standard input from a file
//   ^c                         the character c taken literally
//
// Signs inside double quotes are text.  "&", "|", ">&" and "2>>" are refused.
#ifndef JOBCMD_REDIRECTIONS_H
#define JOBCMD_REDIRECTIONS_H

#include "command_parse.h"

#include <string>

// Takes the redirections out of a command (outside double quotes) into
// command and removes the carets that escape a character; cleaned is what
// remains, double quotes kept.  0 when the command cannot run, its message
// printed.
int redirections_strip(const std::string& text, JobCommand& command, std::string& cleaned);
// 1 when a redirection target is the null device "nul" (any letter case,
// with a trailing colon or dots).
int name_is_null_device(const std::string& name);

#endif
