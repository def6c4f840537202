// Fuzzes the colorizer: an elevation raster, a palette raster and the two
// limits, run through tint's command line.  The output must be the input's
// header (with no ID field) followed by the colour color_index picks for each pixel, and
// color_index must agree with the plain rule wherever the rule is fixed:
//
//   e < minimum: 0;  else e > maximum: W - 1;
//   else (e - minimum) * (W / (maximum - minimum)), truncated, at most W - 1
//
// (equal limits and differences beyond 32 bits are left open by the rule).
//
// Input: the minimum and the maximum, four bytes each (low byte first),
// the palette file's length in two bytes, the palette file, then the
// elevation raster file.
#include "fuzz_input.h"
#include "raster.h"
#include "tint.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::size_t PREFIX_BYTES = 4 + 4 + 2;

bool fits_int32(std::int64_t value)
{
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// The rule for one elevation; false where it leaves the index open.
bool plain_index(std::int32_t minimum, std::int32_t maximum, std::int32_t colors, std::int32_t e,
                 std::int32_t& index)
{
    if (e < minimum) {
        index = 0;
        return true;
    }
    if (e > maximum) {
        index = colors - 1;
        return true;
    }
    const std::int64_t range = static_cast<std::int64_t>(maximum) - minimum;
    const std::int64_t distance = static_cast<std::int64_t>(e) - minimum;
    if (range == 0 || !fits_int32(range) || !fits_int32(distance)) return false;
    const double factor = static_cast<double>(colors) / static_cast<double>(range);
    const double band = std::trunc(static_cast<double>(distance) * factor);
    index = band >= colors ? colors - 1 : static_cast<std::int32_t>(band);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < PREFIX_BYTES) return 0;
    const std::int32_t minimum = fuzz_int32(data);
    const std::int32_t maximum = fuzz_int32(data + 4);
    const FuzzPieces files = fuzz_split(data + 8, size - 8, 2);

    const std::string palette_path = fuzz_input_file_tagged("tint-palette", files.first, files.first_size);
    const std::string input_path = fuzz_input_file_tagged("tint-in", files.second, files.second_size);
    const std::string output_path = fuzz_scratch_path("tint-out");
    std::remove(output_path.c_str());
    const int code = fuzz_main_run(tint_main, {"tint", input_path, palette_path, output_path,
                                               std::to_string(minimum), std::to_string(maximum)});
    std::string written;
    const bool output_exists = fuzz_file_read(output_path, written);

    RasterImage palette;
    RasterImage input;
    int expected_code = TINT_OK;
    if (!raster_read(palette_path.c_str(), palette) || palette.header.width == 0) {
        expected_code = TINT_CANNOT_READ_PALETTE;
    } else if (!raster_read(input_path.c_str(), input)) {
        expected_code = TINT_CANNOT_READ_INPUT;
    }
    if (code != expected_code) fuzz_fail("exit code");
    if (code != TINT_OK) {
        if (output_exists) fuzz_fail("a failed run wrote");
        return 0;
    }

    // A palette with columns has rows (the loader refuses it otherwise):
    // its colours are the first stored row.
    const std::int32_t colors = palette.header.width;
    const ColorScale scale = color_scale_make(minimum, maximum, colors);
    // The input's header, without its ID field.
    TGAFILEHEADER output_header = input.header;
    output_header.id_length = 0;
    unsigned char header[TGA_HEADER_SIZE];
    tga_header_encode(output_header, header);
    std::string expected(reinterpret_cast<const char*>(header), TGA_HEADER_SIZE);
    for (std::int32_t y = 0; y < input.header.height; ++y) {
        for (std::int32_t x = 0; x < input.header.width; ++x) {
            const std::int32_t e = elevation_get(input, x, y);
            const std::int32_t index = color_index(scale, e);
            std::int32_t plain = 0;
            if (index < 0 || index >= colors) fuzz_fail("index outside the palette");
            if (plain_index(minimum, maximum, colors, e, plain) && plain != index) fuzz_fail("color_index");
            expected.append(reinterpret_cast<const char*>(palette.pixels.data()) + 3 * index, 3);
        }
    }
    if (written != expected) fuzz_fail("output differs from color_index");
    return 0;
}
