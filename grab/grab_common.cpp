// grab_common.cpp -- what both builds of grab share: the command line, the
// URL as it is sent, and the progress bar.
#include "grab.h"

#include <cstdio>
#include <string>

namespace {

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
        if (is_switch(argv[arg], 'p')) parsed.progress = true;
        else if (is_switch(argv[arg], 'f')) fetch = true;
        else break;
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
