// percent_expand.cpp -- replaces the percent signs of a batch line before
// the line is taken apart, as the platform's interpreter does.
#include "percent_expand.h"

#include "platform.h"

std::string percent_expand(const std::string& line, const std::vector<std::string>& params,
                           EnvLookup lookup)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        char c = line[pos];
        if (c != '%') {
            out += c;
            ++pos;
            continue;
        }
        char next = pos + 1 < line.size() ? line[pos + 1] : '\0';
        if (next == '%') {
            out += '%';
            pos += 2;
        } else if (text_is_digit(next)) {
            std::size_t index = static_cast<std::size_t>(next - '0');
            if (index < params.size()) out += params[index];
            pos += 2;
        } else if (next == '*') {
            for (std::size_t i = 1; i < params.size(); ++i) {
                if (i > 1) out += ' ';
                out += params[i];
            }
            pos += 2;
        } else {
            std::size_t close = line.find('%', pos + 1);
            if (close == std::string::npos) {
                ++pos;  // a lone percent sign is dropped
                continue;
            }
            std::string name = line.substr(pos + 1, close - pos - 1);
            const char* value = name.empty() ? nullptr : lookup(name.c_str());
            if (!value && !name.empty()) {
                // Variable names ignore letter case on the platform.
                std::string upper = name;
                for (char& u : upper) u = u >= 'a' && u <= 'z' ? static_cast<char>(u - 'a' + 'A') : u;
                value = lookup(upper.c_str());
            }
            if (value) out += value;
            pos = close + 1;
        }
    }
    return out;
}
