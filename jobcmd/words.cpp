// words.cpp -- blanks, letter case and the words of a batch line.
#include "words.h"

namespace {

char char_lower(char c)
{
    // Only A-Z changes, whatever the locale; other bytes pass through.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool char_is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string text_lower(std::string text)
{
    for (char& c : text) c = char_lower(c);
    return text;
}

// Gives text.size() when only blanks follow, so compare the result with the size before reading
// there.
std::size_t blanks_skip(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && char_is_blank(text[pos])) ++pos;
    return pos;
}

std::string blanks_trim(const std::string& text)
{
    // With nothing but blanks, start reaches the size and the result is empty.
    std::size_t start = blanks_skip(text, 0);
    std::size_t end = text.size();
    while (end > start && char_is_blank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

std::string command_name(const std::string& text)
{
    std::string name;
    for (char c : text) {
        char low = char_lower(c);
        // "echo." gives "echo"; a text that starts with a digit or a quote gives an empty name.
        if (low < 'a' || low > 'z') break;
        name += low;
    }
    return name;
}

bool word_take(const std::string& text, std::size_t& pos, std::string& word)
{
    pos = blanks_skip(text, pos);
    // word keeps its old value here.
    if (pos >= text.size()) return false;
    word.clear();
    bool quoted = false;
    while (pos < text.size() && (quoted || !char_is_blank(text[pos]))) {
        // Quotes may open or close within a word; a bare pair makes an empty word, which still
        // counts as found.
        if (text[pos] == '"') quoted = !quoted;
        else word += text[pos];
        ++pos;
    }
    return true;
}

// pos is a copy, so the caller's position does not move.
std::vector<std::string> words_split(const std::string& text, std::size_t pos)
{
    std::vector<std::string> words;
    std::string word;
    while (word_take(text, pos, word)) words.push_back(word);
    return words;
}
