// words.h -- the words of a batch line.
//
// Blanks (space and tab) separate words; double quotes group blanks into a
// word and are removed from it.  The interpreter's own command names and
// labels ignore letter case, so they are compared in lower case.
#ifndef JOBCMD_WORDS_H
#define JOBCMD_WORDS_H

#include <cstddef>
#include <string>
#include <vector>

// true for a space or a tab.
bool char_is_blank(char c);
// The text with its letters A-Z in lower case.
std::string text_lower(std::string text);
// The first position from pos on that holds no blank.
std::size_t blanks_skip(const std::string& text, std::size_t pos);
// The text without its leading and trailing blanks.
std::string blanks_trim(const std::string& text);
// The letters a command begins with, in lower case: the name of one of the
// interpreter's own commands when it is one.
std::string command_name(const std::string& text);
// The next word from pos on, pos moved past it; false when only blanks are
// left.
bool word_take(const std::string& text, std::size_t& pos, std::string& word);
// Every word from pos on.
std::vector<std::string> words_split(const std::string& text, std::size_t pos);

#endif
