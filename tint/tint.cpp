// tint.cpp -- colours an elevation raster through a palette.
#include "tint.h"

#include "platform.h"

#include <cstdio>
#include <limits>
#include <vector>

namespace {

// The program's arguments: input, palette, output, minimum, maximum.
constexpr int TINT_ARGUMENT_COUNT = 5;
// Limits at most this far apart get a table of one colour per elevation
// (3 bytes each), made once; wider ones compute each pixel's index.
constexpr std::int64_t BAND_TABLE_LIMIT = 1 << 20;

const char USAGE_TEXT[] =
    "Version 4.0\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n"
    "\n"
    "To convert an elevation file into a colored texture using a palette file.\n"
    "\n"
    "Usage: tint parameters\n"
    "\n"
    "parameters (all mandatory):\n"
    "         (input file name): name of input elevation file (TGA)\n"
    "       (palette file name): name of palette file (TGA)\n"
    "        (output file name): name of output file (TGA)\n"
    "       (minimum elevation): elevation to get leftmost palette color\n"
    "       (maximum elevation): elevation to get rightmost palette color\n"
    "\n";

void usage_print()
{
    std::fputs(USAGE_TEXT, stderr);
}

int raster_load(const char* path, RasterImage& raster)
{
    if (raster_read(path, raster)) return 1;
    std::fprintf(stderr, "Cannot read input file \"%s\".\n", path);
    return 0;
}

// Copies the palette's first stored row into the colour table.  A palette
// of width 0 has no colour to give any elevation and is refused.
int color_table_make(const RasterImage& palette, const char* path, std::vector<unsigned char>& colors)
{
    const std::int32_t width = palette.header.width;
    if (width == 0) {
        std::fprintf(stderr, "Palette file \"%s\" holds no colors.\n", path);
        return 0;
    }
    colors.assign(static_cast<std::size_t>(width) * TGA_BYTES_PER_PIXEL, 0);
    for (std::int32_t i = 0; i < width; ++i) {
        raster_get_pixel(palette, i, 0, colors.data() + static_cast<std::size_t>(i) * TGA_BYTES_PER_PIXEL);
    }
    return 1;
}

}  // namespace

ColorScale color_scale_make(std::int32_t minimum, std::int32_t maximum, std::int32_t colors)
{
    ColorScale scale;
    scale.minimum = minimum;
    scale.maximum = maximum;
    scale.colors = colors;
    const std::int64_t range = static_cast<std::int64_t>(maximum) - minimum;
    // Equal limits: W / 0 is infinite, written out rather than divided.
    scale.factor = range != 0 ? static_cast<double>(colors) / static_cast<double>(range)
                              : std::numeric_limits<double>::infinity();
    return scale;
}

// The three tests in their order: below the minimum gives 0, else above
// the maximum gives W - 1, else the band (e - min) * factor, truncated, W or
// more joining the last colour.  They are written as selections, not
// branches, so that the loop over a row can be vectorised; the last
// selection made is the first test.  The distance is formed in doubles,
// exactly: both limits and the elevation are integers of at most 32 bits.
std::int32_t color_index(const ColorScale& scale, std::int32_t elevation)
{
    const double distance = static_cast<double>(elevation) - static_cast<double>(scale.minimum);
    const double position = distance * scale.factor;
    // With equal limits the factor is infinite and the limit itself gives
    // 0 * infinity, NaN, which is not inside: it takes the last colour.
    const bool inside = (position >= 0.0) & (position < static_cast<double>(scale.colors));
    const std::int32_t band = static_cast<std::int32_t>(inside ? position : 0.0);
    const std::int32_t last = scale.colors - 1;
    std::int32_t index = inside ? band : last;
    index = elevation > scale.maximum ? last : index;
    index = elevation < scale.minimum ? 0 : index;
    return index;
}

void elevation_row_get(const RasterImage& raster, std::int32_t y, std::int32_t* elevations)
{
    const unsigned char* pixel =
        raster.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.row_stride);
    const std::int32_t width = raster.header.width;
    for (std::int32_t x = 0; x < width; ++x) {
        elevations[x] = elevation_decode(pixel);
        pixel += TGA_BYTES_PER_PIXEL;
    }
}

// The colours of the elevations from the minimum to the maximum, one per
// elevation, made with color_index; empty when the limits are reversed or
// so far apart that the table would not pay.
std::vector<unsigned char> band_colors_make(const std::vector<unsigned char>& colors, const ColorScale& scale)
{
    std::vector<unsigned char> band_colors;
    const std::int64_t span = static_cast<std::int64_t>(scale.maximum) - scale.minimum;
    if (span < 0 || span >= BAND_TABLE_LIMIT) return band_colors;
    band_colors.resize(static_cast<std::size_t>(span + 1) * TGA_BYTES_PER_PIXEL);
    for (std::int64_t k = 0; k <= span; ++k) {
        const std::int32_t elevation = static_cast<std::int32_t>(scale.minimum + k);
        const unsigned char* color =
            colors.data() + static_cast<std::size_t>(color_index(scale, elevation)) * TGA_BYTES_PER_PIXEL;
        unsigned char* entry = band_colors.data() + static_cast<std::size_t>(k) * TGA_BYTES_PER_PIXEL;
        entry[0] = color[0];
        entry[1] = color[1];
        entry[2] = color[2];
    }
    return band_colors;
}

// Each row is done in passes: the elevations first; then, with limits close
// enough for a table of one colour per elevation, the colours straight from
// it, else the palette indices (a loop the compiler can vectorise) and
// their colours.  Both ways give every pixel the colour of color_index.
int write_colorized(std::FILE* output, const RasterImage& input,
                    const std::vector<unsigned char>& colors, const ColorScale& scale)
{
    unsigned char header[TGA_HEADER_SIZE];
    tga_header_encode(input.header, header);
    if (std::fwrite(header, 1, TGA_HEADER_SIZE, output) != TGA_HEADER_SIZE) return 0;

    const std::int32_t width = input.header.width;
    const std::int32_t height = input.header.height;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * TGA_BYTES_PER_PIXEL;
    const std::vector<unsigned char> band_colors = band_colors_make(colors, scale);
    const unsigned char* first_color = colors.data();
    const unsigned char* last_color = colors.data() + colors.size() - TGA_BYTES_PER_PIXEL;
    std::vector<std::int32_t> elevations(width);
    std::vector<std::int32_t> indices(width);
    std::vector<unsigned char> row(row_bytes);
    for (std::int32_t y = 0; y < height; ++y) {
        elevation_row_get(input, y, elevations.data());
        unsigned char* target = row.data();
        if (!band_colors.empty()) {
            for (std::int32_t x = 0; x < width; ++x) {
                const std::int32_t e = elevations[x];
                const unsigned char* color =
                    e < scale.minimum   ? first_color
                    : e > scale.maximum ? last_color
                                        : band_colors.data() +
                                              static_cast<std::size_t>(static_cast<std::int64_t>(e) - scale.minimum) *
                                                  TGA_BYTES_PER_PIXEL;
                target[0] = color[0];
                target[1] = color[1];
                target[2] = color[2];
                target += TGA_BYTES_PER_PIXEL;
            }
        } else {
            for (std::int32_t x = 0; x < width; ++x) indices[x] = color_index(scale, elevations[x]);
            for (std::int32_t x = 0; x < width; ++x) {
                const unsigned char* color =
                    colors.data() + static_cast<std::size_t>(indices[x]) * TGA_BYTES_PER_PIXEL;
                target[0] = color[0];
                target[1] = color[1];
                target[2] = color[2];
                target += TGA_BYTES_PER_PIXEL;
            }
        }
        if (std::fwrite(row.data(), 1, row_bytes, output) != row_bytes) return 0;
    }
    return 1;
}

// tint -- colours an elevation raster through a palette.
int tint_main(int argc, char** argv)
{
    std::printf("Solvane's TINT\n");
    std::fflush(stdout);
    if (argc != TINT_ARGUMENT_COUNT + 1) {
        usage_print();
        return TINT_USAGE;
    }
    const char* input_path = argv[1];
    const char* palette_path = argv[2];
    const char* output_path = argv[3];

    RasterImage raster;
    std::vector<unsigned char> colors;
    FilePtr file(nullptr, std::fclose);
    if (!raster_load(palette_path, raster)) return TINT_CANNOT_READ_PALETTE;
    if (!color_table_make(raster, palette_path, colors)) return TINT_CANNOT_READ_PALETTE;
    raster_free(raster);
    const ColorScale scale = color_scale_make(text_to_long(argv[4]), text_to_long(argv[5]),
                                              static_cast<std::int32_t>(colors.size() / TGA_BYTES_PER_PIXEL));
    if (!raster_load(input_path, raster)) return TINT_CANNOT_READ_INPUT;
    if (!output_open(output_path, "wb", file)) return TINT_CANNOT_OPEN_OUTPUT;
    const int written = write_colorized(file.get(), raster, colors, scale);
    if (!output_close(output_path, file, written)) return TINT_CANNOT_WRITE_OUTPUT;
    raster_free(raster);
    return TINT_SUCCESS;
}
