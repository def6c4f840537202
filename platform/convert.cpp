// convert.cpp -- the standard decimal conversions of the chain.
//
// The programs convert command-line and text numbers the C way: the leading
// number of the text, 0 when there is none, and no message.  The results are
// the same on every platform: integers are signed 32-bit, as the platform's
// long is, and an overflowing text clamps to the nearest limit.  Also the
// reading of a long option's value, which the GNU-style programs share.
#include "platform.h"

#include <cstdlib>
#include <cstring>

std::int32_t text_to_long(const char* text)
{
    return int32_clamp(std::strtoll(text, nullptr, 10));
}

int text_to_int(const char* text)
{
    return static_cast<int>(text_to_long(text));
}

double text_to_double(const char* text)
{
    return std::strtod(text, nullptr);
}

int text_scan_long(const char*& cursor, std::int32_t& value)
{
    char* end = nullptr;
    const long long number = std::strtoll(cursor, &end, 10);
    if (end == cursor) return 0;
    value = int32_clamp(number);
    cursor = end;
    return 1;
}

int text_scan_double(const char*& cursor, double& value)
{
    char* end = nullptr;
    const double number = std::strtod(cursor, &end);
    if (end == cursor) return 0;
    value = number;
    cursor = end;
    return 1;
}

OptionValue option_value(int argc, const char* const* argv, int& at, const char* name, const char*& value)
{
    const std::size_t length = std::strlen(name);
    const char* text = argv[at];
    if (std::strncmp(text, name, length) != 0) return OPTION_OTHER;
    if (text[length] == '=') {
        value = text + length + 1;
        return OPTION_VALUE;
    }
    if (text[length] != '\0') return OPTION_OTHER;
    if (at + 1 >= argc) return OPTION_NO_VALUE;
    value = argv[++at];
    return OPTION_VALUE;
}
