// Fuzzes the texture URL: the format check, the formatting with the
// quadrangle's centre, the safety check and the texture fetch step written
// in each style.  The input is three doubles (the corner and the image
// width, any bit pattern) followed by the format.
//
// A format the check accepts must read the two doubles and nothing else.
// That is tested by formatting it twice, each time with different values
// after the two doubles: a format that reads one of them prints something
// else the second time.
#include "fuzz_input.h"
#include "platform.h"
#include "scenejob.h"

#include <cstring>
#include <string>

namespace {

// Targets for a format that wrongly reads a pointer: valid strings, and room
// for a count written through "%n".
char decoy_a[64] = "decoy-a";
char decoy_b[64] = "decoy-b";

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
int format_with_decoys(char* buffer, std::size_t size, const char* format, double x, double y, char* decoy,
                       double extra)
{
    return std::snprintf(buffer, size, format, x, y, extra, extra, extra, extra, extra, extra, decoy, decoy,
                         decoy, decoy, decoy, decoy, decoy, decoy);
}
#pragma clang diagnostic pop

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t NUMBERS = 3 * sizeof(double);
    if (size < NUMBERS) return 0;
    double numbers[3];
    std::memcpy(numbers, data, NUMBERS);
    JobSettings settings;
    settings_defaults_set(settings);
    std::size_t format_length = size - NUMBERS;
    if (format_length > static_cast<std::size_t>(LINE_BUFFER_SIZE - 1)) format_length = LINE_BUFFER_SIZE - 1;
    std::memcpy(settings.url_format, data + NUMBERS, format_length);
    settings.url_format[format_length] = '\0';
    settings.image_width = numbers[2];

    const int accepted = url_format_check(settings.url_format);
    std::string url;
    const int built = texture_url_build(settings, numbers[0], numbers[1], url);
    if (built && !accepted) __builtin_trap();
    if (!built) return 0;
    if (url.size() > static_cast<std::size_t>(LINE_BUFFER_SIZE - 1)) __builtin_trap();

    const double x = numbers[0] + settings.image_width / 2;
    const double y = numbers[1] - settings.image_width / 2;
    static char first[4096];
    static char second[4096];
    format_with_decoys(first, sizeof first, settings.url_format, x, y, decoy_a, 1.25);
    format_with_decoys(second, sizeof second, settings.url_format, x, y, decoy_b, -7.5);
    if (std::strcmp(first, second) != 0 || url != first) __builtin_trap();

    if (!url_safety_check(url)) return 0;
    const std::string escaped = batch_percent_escape(url);
    if (escaped.find('"') != std::string::npos) __builtin_trap();
    static std::FILE* sink = std::fopen(NULL_DEVICE_PATH, "w");
    for (int level : {0, 1, 2}) {
        settings.verbose_level = level;
        job_script_begin(sink, settings, url);
    }
    return 0;
}
