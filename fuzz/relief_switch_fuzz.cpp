// Fuzzes relief's command line and the twelve arguments it hands warp.
//
// The command line: two or three arguments, the third exactly one of
// "-r", "/r", "-R", "/R"; anything else is a usage error (10).  The input
// named is always a file that does not exist, so a command line that passes
// ends with 2 before an output is opened.
//
// warp's arguments, for any corner points and raster size: the output path
// twice, as it was given, then the eight corners, the width and the height,
// each in plain decimal (a "-" when negative, no "+", no leading zeros),
// which warp's number reading takes back to the same value.
//
// Input: the number of arguments, the eight corners in four bytes each and
// the width and the height in two bytes each (low byte first), then the
// texts of the arguments after the input, separated by zero bytes (the
// output path first).
#include "fuzz_input.h"
#include "platform.h"
#include "relief.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t COORDINATES = 8;
constexpr std::size_t PREFIX_BYTES = 1 + COORDINATES * 4 + 2 * 2;
const char* const SWITCH_FORMS[] = {"-r", "/r", "-R", "/R"};

bool switch_form(const std::string& text)
{
    for (const char* form : SWITCH_FORMS) {
        if (text == form) return true;
    }
    return false;
}

// Plain decimal: an optional "-", then "0" or digits without a leading 0.
bool plain_decimal(const std::string& text, long long value)
{
    const std::size_t digits = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (text.size() == digits) return false;
    if (text[digits] == '0' && text.size() > digits + 1) return false;
    if (digits == 1 && text == "-0") return false;
    for (std::size_t k = digits; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
    }
    return std::strtoll(text.c_str(), nullptr, 10) == value && text_to_long(text.c_str()) == value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < PREFIX_BYTES) return 0;
    const std::size_t argument_count = data[0] % 6;
    CornerPoints corners;
    std::int32_t* values[COORDINATES] = {&corners.xUL, &corners.yUL, &corners.xUR, &corners.yUR,
                                         &corners.xLL, &corners.yLL, &corners.xLR, &corners.yLR};
    for (std::size_t k = 0; k < COORDINATES; ++k) *values[k] = fuzz_int32(data + 1 + 4 * k);
    RasterImage raster{};
    raster.header = raster_make_header(data[33] | (data[34] << 8), data[35] | (data[36] << 8));

    std::vector<std::string> texts;
    const char* text = reinterpret_cast<const char*>(data + PREFIX_BYTES);
    const char* end = reinterpret_cast<const char*>(data + size);
    while (text < end) {
        const char* stop = static_cast<const char*>(std::memchr(text, '\0', static_cast<std::size_t>(end - text)));
        if (!stop) stop = end;
        texts.emplace_back(text, stop);
        text = stop + 1;
    }

    // The command line: the program, a missing input, then the texts.
    std::vector<std::string> args = {"relief", fuzz_scratch_path("relief-missing")};
    for (std::size_t k = 1; k < argument_count; ++k) args.push_back(k - 1 < texts.size() ? texts[k - 1] : "");
    const std::size_t given = args.size() - 1;
    if (given == 3 && relief_switch_given(args[3].c_str()) != (switch_form(args[3]) ? 1 : 0)) {
        fuzz_fail("switch forms");
    }
    const bool usage_error = (given != 2 && given != 3) || (given == 3 && !switch_form(args[3]));
    const int code = fuzz_main_run(relief_main, args);
    if (code != (usage_error ? RELIEF_USAGE : RELIEF_GRID_FAILED)) fuzz_fail("exit code");

    // warp's twelve arguments for the output path.
    const std::string output = texts.empty() ? "" : texts[0];
    const std::vector<std::string> warp_args = rectifier_arguments(output.c_str(), raster, corners);
    if (warp_args.size() != 12 || warp_args[0] != output || warp_args[1] != output) fuzz_fail("warp's paths");
    for (std::size_t k = 0; k < COORDINATES; ++k) {
        if (!plain_decimal(warp_args[2 + k], *values[k])) fuzz_fail("warp's corners");
    }
    if (!plain_decimal(warp_args[10], raster.header.width) || !plain_decimal(warp_args[11], raster.header.height)) {
        fuzz_fail("warp's size");
    }
    return 0;
}
