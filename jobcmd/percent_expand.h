// percent_expand.h -- the percent signs of a batch line.
#ifndef JOBCMD_PERCENT_EXPAND_H
#define JOBCMD_PERCENT_EXPAND_H

#include <string>
#include <vector>

// Looks up an environment variable: its value, or nullptr when it is unset.
using EnvLookup = const char* (*)(const char* name);

// The line with its percent signs replaced: "%%" by "%", "%0"-"%9" by the
// parameters (params[0] is the batch file's name), "%*" by parameters 1 and
// on, "%NAME%" by the variable's value or nothing; a lone "%" is dropped.
std::string percent_expand(const std::string& line, const std::vector<std::string>& params,
                           EnvLookup lookup);

#endif
