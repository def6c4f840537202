// convert.cpp -- the standard decimal conversions of the chain.
//
// The programs convert command-line and text numbers the C way: the leading
// number of the text, 0 when there is none, and no message.  The results are
// the same on every platform: integers are signed 32-bit, as the platform's
// long is, and an overflowing text clamps to the nearest limit.
#include "platform.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

std::int32_t text_to_long(const char* text)
{
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

int text_to_int(const char* text)
{
    return static_cast<int>(text_to_long(text));
}

double text_to_double(const char* text)
{
    return std::strtod(text, nullptr);
}
