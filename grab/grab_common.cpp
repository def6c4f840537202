// grab_common.cpp -- what both builds of grab share: the command line, the
// URL as it is sent, and the progress bar.
#include "grab.h"

#include "platform.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The long options, each a whole number.
struct NumberOption {
    const char* name;
    long GrabOptions::*value;
};
const NumberOption NUMBER_OPTIONS[] = {
    {"--low-speed-limit", &GrabOptions::low_speed_limit},
    {"--low-speed-time", &GrabOptions::low_speed_time},
};

// A whole number of at least 0: digits only (a larger one counts as the
// largest).
int whole_number_read(const char* text, long& value)
{
    if (!text[0]) return 0;
    for (const char* c = text; *c; ++c) {
        if (!text_is_digit(*c)) return 0;
    }
    value = text_to_long(text);
    return 1;
}

// Reads the long option at argv[arg] ("--name=VALUE", or "--name" and
// VALUE in the next argument, which arg then passes): 1, 0 when argv[arg]
// is no long option, -1 when it is one with a bad or missing value.
int number_option_read(int argc, const char* const* argv, int& arg, GrabOptions& options)
{
    for (const NumberOption& option : NUMBER_OPTIONS) {
        const std::size_t length = std::strlen(option.name);
        const char* text = argv[arg];
        if (std::strncmp(text, option.name, length) != 0) continue;
        const char* value = nullptr;
        if (text[length] == '=') value = text + length + 1;
        else if (text[length] != '\0') continue;
        else if (arg + 1 < argc) value = argv[++arg];
        if (!value || !whole_number_read(value, options.*option.value)) return -1;
        return 1;
    }
    return 0;
}

bool is_switch(const char* arg, char letter)
{
    return (arg[0] == '/' || arg[0] == '-') && (arg[1] == letter || arg[1] == letter - 'a' + 'A') &&
           arg[2] == '\0';
}

}  // namespace

int grab_arguments_parse(int argc, const char* const* argv, GrabOptions& options)
{
    GrabOptions parsed;
    bool fetch = false;
    int arg = 1;
    for (; arg < argc; ++arg) {
        if (is_switch(argv[arg], 'p')) {
            parsed.progress = true;
        } else if (is_switch(argv[arg], 'f')) {
            fetch = true;
        } else {
            const int read = number_option_read(argc, argv, arg, parsed);
            if (read < 0) return 0;
            if (read == 0) break;
        }
    }
    if (!fetch || argc - arg != 2 || argv[arg][0] == '\0' || argv[arg + 1][0] == '\0') return 0;
    parsed.url = argv[arg];
    parsed.target = argv[arg + 1];
    options = parsed;
    return 1;
}

std::string url_for_transfer(const std::string& url)
{
    std::string escaped;
    for (char c : url) {
        if (c == ' ') escaped += "%20";
        else escaped += c;
    }
    return escaped;
}

std::string progress_bar_text(std::int64_t received, std::int64_t total)
{
    char text[128];
    if (total <= 0) {
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(received));
        return text;
    }
    if (received > total) received = total;
    if (received < 0) received = 0;
    int filled = static_cast<int>(received * PROGRESS_BAR_WIDTH / total);
    int percent = static_cast<int>(received * 100 / total);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(PROGRESS_BAR_WIDTH - filled), '.');
    std::snprintf(text, sizeof text, "[%s] %3d%% %lld of %lld bytes", bar.c_str(), percent,
                  static_cast<long long>(received), static_cast<long long>(total));
    return text;
}
