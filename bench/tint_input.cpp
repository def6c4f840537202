// tint_input.cpp -- writes the inputs of the tint benchmark into a folder.
//
// bench_tint_input folder width height minimum maximum colors
//
//   elevation.tga   the elevation raster: a smooth terrain from below the
//                   minimum to above the maximum, with a little noise
//   elevation.raw   the same elevations as little-endian 16-bit integers
//                   (the DEM's own type, a reader's fast path), rows in the
//                   same order, for readers of raw grids
//   palette.tga     a palette of the given number of colors, one row
//   colors.txt      the same palette as a table of "elevation R G B" lines,
//                   one entry at the middle of each colour's band, so that
//                   the nearest entry of an elevation is its band's colour
#include "platform.h"
#include "raster.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int ARGUMENT_COUNT = 6;
constexpr double TERRAIN_WAVES = 7.0;
constexpr std::uint32_t NOISE_RANGE = 64;
// The terrain's waves reach a tenth of the span below the minimum and above
// the maximum; every elevation fits 16 bits when the limits allow for that.

// The colour of palette entry k: blue, green, red.
void palette_color(int k, unsigned char color[TGA_BYTES_PER_PIXEL])
{
    color[0] = static_cast<unsigned char>(k & 0xFF);
    color[1] = static_cast<unsigned char>((255 - k) & 0xFF);
    color[2] = static_cast<unsigned char>((k * 7) & 0xFF);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != ARGUMENT_COUNT + 1) {
        std::fprintf(stderr, "Usage: bench_tint_input folder width height minimum maximum colors\n");
        return 10;
    }
    const std::string folder = argv[1];
    const std::int32_t width = text_to_long(argv[2]);
    const std::int32_t height = text_to_long(argv[3]);
    const std::int32_t minimum = text_to_long(argv[4]);
    const std::int32_t maximum = text_to_long(argv[5]);
    const std::int32_t colors = text_to_long(argv[6]);
    if (width < 1 || width > 65535 || height < 1 || height > 65535 || colors < 1 ||
        colors > 65535 || maximum <= minimum ||
        minimum - 0.1 * (maximum - minimum) < -32768.0 ||
        maximum + 0.1 * (maximum - minimum) + NOISE_RANGE > 32767.0) {
        std::fprintf(stderr, "Sizes must lie between 1 and 65535, and the maximum above the minimum, "
                             "both 16-bit elevations.\n");
        return 10;
    }

    const std::string tga_path = folder + "/elevation.tga";
    const std::string raw_path = folder + "/elevation.raw";
    FilePtr tga = file_open(tga_path.c_str(), "wb");
    FilePtr raw = file_open(raw_path.c_str(), "wb");
    if (!tga || !raw) {
        std::fprintf(stderr, "Cannot open the output files in \"%s\".\n", folder.c_str());
        return 1;
    }
    raster_write_header(raster_make_header(width, height), tga.get());

    const double span = static_cast<double>(maximum) - minimum;
    std::vector<unsigned char> tga_row(static_cast<std::size_t>(width) * TGA_BYTES_PER_PIXEL);
    std::vector<unsigned char> raw_row(static_cast<std::size_t>(width) * 2);
    std::uint32_t noise = 12345;
    for (std::int32_t y = 0; y < height; ++y) {
        const double wave_y = std::sin(TERRAIN_WAVES * y / height);
        for (std::int32_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double wave = 0.5 + 0.3 * std::sin(TERRAIN_WAVES * x / width) + 0.3 * wave_y;
            const std::int32_t e = static_cast<std::int32_t>(minimum + wave * span) +
                                   static_cast<std::int32_t>((noise >> 16) % NOISE_RANGE);
            elevation_encode(tga_row.data() + static_cast<std::size_t>(x) * TGA_BYTES_PER_PIXEL, e);
            const std::uint16_t bits = static_cast<std::uint16_t>(e);
            unsigned char* value = raw_row.data() + static_cast<std::size_t>(x) * 2;
            value[0] = static_cast<unsigned char>(bits & 0xFF);
            value[1] = static_cast<unsigned char>(bits >> 8);
        }
        std::fwrite(tga_row.data(), 1, tga_row.size(), tga.get());
        std::fwrite(raw_row.data(), 1, raw_row.size(), raw.get());
    }
    if (!output_close(tga_path.c_str(), tga) || !output_close(raw_path.c_str(), raw)) return 2;

    const std::string palette_path = folder + "/palette.tga";
    const std::string table_path = folder + "/colors.txt";
    FilePtr palette = file_open(palette_path.c_str(), "wb");
    FilePtr table = file_open(table_path.c_str(), "wb");
    if (!palette || !table) {
        std::fprintf(stderr, "Cannot open the palette files in \"%s\".\n", folder.c_str());
        return 1;
    }
    raster_write_header(raster_make_header(colors, 1), palette.get());
    for (std::int32_t k = 0; k < colors; ++k) {
        unsigned char color[TGA_BYTES_PER_PIXEL];
        palette_color(k, color);
        std::fwrite(color, 1, TGA_BYTES_PER_PIXEL, palette.get());
        const double middle = minimum + (k + 0.5) * span / colors;
        std::fprintf(table.get(), "%.6f %d %d %d\n", middle, color[2], color[1], color[0]);
    }
    if (!output_close(palette_path.c_str(), palette) || !output_close(table_path.c_str(), table)) return 2;
    return 0;
}
