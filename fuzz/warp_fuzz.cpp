// Fuzzes the rectifier: a small raster and ten numbers, run through warp's
// command line, in place or into a file of its own.  The output must be the
// one a plain loop over the formulas gives:
//
//   a = (xUR - xUL) / W, b = (xLL - xUL) / H,
//   c = (xLR - xUR - xLL + xUL) / (W * H), d = xUL, and e .. h from the y
//   coordinates likewise;
//   X = u*a + v*(u*c + b) + d, column X + 0.5 truncated;
//   Y = (u + 0.5)*e + v*(u*g + f) + h, stored row (Hin - Y) + 0.5 truncated;
//
// with u = j and v = H - i for output column j and stored row i; a source
// outside the input repeats the last colour read inside, black at first.
//
// Input: one control byte (bit 0: in place), eight coordinates of four
// bytes each (low byte first), the width and the height as one signed byte
// each (a negative one is a usage error), then the raster file.
#include "fuzz_input.h"
#include "raster.h"
#include "warp.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t COORDINATES = 8;
constexpr std::size_t NUMBERS_BYTES = 1 + COORDINATES * 4 + 2;

// The index a position truncated toward zero selects, when it lies in
// 0 .. size - 1.
bool source_index(double position, std::int32_t size, std::int32_t& index)
{
    if (!(position > -2147483649.0 && position < 2147483648.0)) return false;
    index = static_cast<std::int32_t>(position);
    return index >= 0 && index < size;
}

// The output file the formulas give for a loaded input and the ten numbers
// (the default corners already applied), W and H at least 1.
std::string reference_output(const RasterImage& input, const std::int32_t c[COORDINATES], std::int32_t w,
                             std::int32_t h)
{
    const double dw = w;
    const double dh = h;
    const double a = (double(c[2]) - double(c[0])) / dw;
    const double b = (double(c[4]) - double(c[0])) / dh;
    const double cc = (double(c[6]) - double(c[2]) - double(c[4]) + double(c[0])) / (dw * dh);
    const double d = c[0];
    const double e = (double(c[3]) - double(c[1])) / dw;
    const double f = (double(c[5]) - double(c[1])) / dh;
    const double g = (double(c[7]) - double(c[3]) - double(c[5]) + double(c[1])) / (dw * dh);
    const double hh = c[1];

    TGAFILEHEADER header = input.header;
    header.id_length = 0;  // no ID field is written
    header.width = static_cast<std::uint16_t>(w);
    header.height = static_cast<std::uint16_t>(h);
    unsigned char header_bytes[TGA_HEADER_SIZE];
    tga_header_encode(header, header_bytes);
    std::string file(reinterpret_cast<const char*>(header_bytes), TGA_HEADER_SIZE);

    unsigned char colour[TGA_BYTES_PER_PIXEL] = {0, 0, 0};
    const double hin = input.header.height;
    for (std::int32_t i = 0; i < h; ++i) {
        for (std::int32_t j = 0; j < w; ++j) {
            const double u = j;
            const double v = h - i;
            const double x = u * a + v * (u * cc + b) + d;
            const double y = (u + 0.5) * e + v * (u * g + f) + hh;
            std::int32_t column = 0;
            std::int32_t row = 0;
            if (source_index(x + 0.5, input.header.width, column) &&
                source_index((hin - y) + 0.5, input.header.height, row)) {
                std::memcpy(colour,
                            input.pixels.data() + static_cast<std::size_t>(row) * input.row_stride +
                                static_cast<std::size_t>(column) * TGA_BYTES_PER_PIXEL,
                            TGA_BYTES_PER_PIXEL);
            }
            file.append(reinterpret_cast<const char*>(colour), TGA_BYTES_PER_PIXEL);
        }
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < NUMBERS_BYTES) return 0;
    const bool in_place = data[0] & 1;
    std::int32_t corners[COORDINATES];
    for (std::size_t k = 0; k < COORDINATES; ++k) corners[k] = fuzz_int32(data + 1 + 4 * k);
    const std::int32_t width = static_cast<std::int8_t>(data[NUMBERS_BYTES - 2]);
    const std::int32_t height = static_cast<std::int8_t>(data[NUMBERS_BYTES - 1]);
    const std::uint8_t* raster = data + NUMBERS_BYTES;
    const std::size_t raster_size = size - NUMBERS_BYTES;

    const std::string input_path = fuzz_input_file_tagged("warp-in", raster, raster_size);
    const std::string output_path = in_place ? input_path : fuzz_scratch_path("warp-out");
    if (!in_place) std::remove(output_path.c_str());
    // The input as warp will load it, before a run in place replaces it.
    RasterImage input;
    const bool loads = raster_read(input_path.c_str(), input) == 1;

    std::vector<std::string> args = {"warp", input_path, output_path};
    for (std::int32_t corner : corners) args.push_back(std::to_string(corner));
    args.push_back(std::to_string(width));
    args.push_back(std::to_string(height));
    const int code = fuzz_main_run(warp_main, args);

    // An output is written only on success, and a failed run in place
    // leaves the input as it was.
    int expected_code = WARP_OK;
    if (width < 0 || height < 0) {
        expected_code = WARP_USAGE;
    } else if (!loads) {
        expected_code = WARP_CANNOT_READ_INPUT;
    }
    const bool expect_output = expected_code == WARP_OK && width > 0 && height > 0;
    if (code != expected_code) fuzz_fail("exit code");
    std::string written;
    const bool output_exists = fuzz_file_read(output_path, written);
    if (!expect_output) {
        const std::string input_bytes(reinterpret_cast<const char*>(raster), raster_size);
        if (in_place ? written != input_bytes : output_exists) fuzz_fail("a run without output wrote");
        return 0;
    }

    bool all_zero = true;
    for (std::int32_t corner : corners) all_zero = all_zero && corner == 0;
    if (all_zero) {
        corners[2] = corners[6] = input.header.width;
        corners[5] = corners[7] = input.header.height;
    }
    if (written != reference_output(input, corners, width, height)) fuzz_fail("output differs from the formulas");
    return 0;
}
