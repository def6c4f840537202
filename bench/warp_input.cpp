// warp_input.cpp -- writes a large 24-bit raster for the warp benchmark.
//
// bench_warp_input path width height
//
// The pixels are pseudo-random bytes (a fixed xorshift sequence), so every
// run writes the same file and no resampling shortcut can guess them.
#include "platform.h"
#include "raster.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int ARGUMENT_COUNT = 3;
constexpr std::uint64_t SEED = 0x9E3779B97F4A7C15ULL;

std::uint64_t xorshift(std::uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != ARGUMENT_COUNT + 1) {
        std::fprintf(stderr, "Usage: bench_warp_input path width height\n");
        return 10;
    }
    const std::int32_t width = text_to_long(argv[2]);
    const std::int32_t height = text_to_long(argv[3]);
    if (width < 1 || width > 65535 || height < 1 || height > 65535) {
        std::fprintf(stderr, "Width and height must lie between 1 and 65535.\n");
        return 10;
    }
    FilePtr file(nullptr, std::fclose);
    if (!output_open(argv[1], "wb", file)) return 1;
    raster_write_header(raster_make_header(width, height), file.get());

    std::vector<unsigned char> row(static_cast<std::size_t>(width) * TGA_BYTES_PER_PIXEL);
    std::uint64_t state = SEED;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k % 8 == 0) state = xorshift(state);
            row[k] = static_cast<unsigned char>(state >> (8 * (k % 8)));
        }
        std::fwrite(row.data(), 1, row.size(), file.get());
    }
    if (!output_close(argv[1], file)) return 2;
    return 0;
}
