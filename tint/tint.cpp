// tint.cpp -- colours an elevation raster through a palette.
#include "tint.h"

#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

// The program's arguments: input, palette, output, minimum, maximum.
constexpr int TINT_ARGUMENT_COUNT = 5;
// Limits at most this far apart get a table of one colour per elevation
// (3 bytes each), made once; wider ones compute each pixel's index.
constexpr std::int64_t ELEVATION_TABLE_LIMIT = 1 << 20;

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
    input_read_error_print(path);
    return 0;
}

}  // namespace

// A palette of width 0 has no colour to give any elevation and is refused.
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
// the maximum gives W - 1, else the colour (e - min) * factor, truncated, W or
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
    const std::int32_t scaled = static_cast<std::int32_t>(inside ? position : 0.0);
    const std::int32_t last = scale.colors - 1;
    std::int32_t index = inside ? scaled : last;
    index = elevation > scale.maximum ? last : index;
    index = elevation < scale.minimum ? 0 : index;
    return index;
}

void elevations_decode(const unsigned char* pixels, std::int32_t width, std::int32_t* elevations)
{
    for (std::int32_t x = 0; x < width; ++x) {
        elevations[x] = elevation_decode(pixels);
        pixels += TGA_BYTES_PER_PIXEL;
    }
}

// The colours of the elevations from the minimum to the maximum, one per
// elevation, made with color_index; empty when the limits are reversed or
// so far apart that the table would not pay.
std::vector<unsigned char> elevation_colors_make(const std::vector<unsigned char>& colors, const ColorScale& scale)
{
    std::vector<unsigned char> elevation_colors;
    const std::int64_t span = static_cast<std::int64_t>(scale.maximum) - scale.minimum;
    if (span < 0 || span >= ELEVATION_TABLE_LIMIT) return elevation_colors;
    elevation_colors.resize(static_cast<std::size_t>(span + 1) * TGA_BYTES_PER_PIXEL);
    for (std::int64_t k = 0; k <= span; ++k) {
        const std::int32_t elevation = static_cast<std::int32_t>(scale.minimum + k);
        const unsigned char* color =
            colors.data() + static_cast<std::size_t>(color_index(scale, elevation)) * TGA_BYTES_PER_PIXEL;
        unsigned char* entry = elevation_colors.data() + static_cast<std::size_t>(k) * TGA_BYTES_PER_PIXEL;
        entry[0] = color[0];
        entry[1] = color[1];
        entry[2] = color[2];
    }
    return elevation_colors;
}

// Each row is done in passes: the elevations first; then, with limits
// close enough for a table of one colour per elevation, the colours
// straight from it, else the palette indices (a loop the compiler can
// vectorise) and their colours.  Both ways give every pixel the colour of
// color_index.
void rows_colorize(const RowColoring& coloring, const unsigned char* input, std::size_t input_stride,
                   unsigned char* pixels, std::int32_t rows)
{
    const std::int32_t width = coloring.width;
    const ColorScale& scale = coloring.scale;
    const std::vector<unsigned char>& colors = *coloring.colors;
    const std::vector<unsigned char>& elevation_colors = coloring.elevation_colors;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * TGA_BYTES_PER_PIXEL;
    const unsigned char* first_color = colors.data();
    const unsigned char* last_color = colors.data() + colors.size() - TGA_BYTES_PER_PIXEL;
    std::vector<std::int32_t> elevations(width);
    std::vector<std::int32_t> indices(width);
    for (std::int32_t r = 0; r < rows; ++r) {
        elevations_decode(input + static_cast<std::size_t>(r) * input_stride, width, elevations.data());
        unsigned char* target = pixels + static_cast<std::size_t>(r) * row_bytes;
        if (!elevation_colors.empty()) {
            for (std::int32_t x = 0; x < width; ++x) {
                const std::int32_t e = elevations[x];
                const unsigned char* color =
                    e < scale.minimum   ? first_color
                    : e > scale.maximum ? last_color
                                        : elevation_colors.data() +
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
    }
}

RowColoring row_coloring_make(const std::vector<unsigned char>& colors, const ColorScale& scale, std::int32_t width)
{
    RowColoring coloring;
    coloring.colors = &colors;
    coloring.scale = scale;
    coloring.elevation_colors = elevation_colors_make(colors, scale);
    coloring.width = width;
    return coloring;
}

int colorized_write(std::FILE* output, const TGAFILEHEADER& header, const std::function<int(RowBand&)>& read,
                    const std::vector<unsigned char>& colors, const ColorScale& scale, int threads,
                    std::int32_t band_rows, bool parallel_read)
{
    if (!raster_write_header(header, output)) return 0;

    const RowColoring coloring = row_coloring_make(colors, scale, header.width);
    const std::size_t row_bytes = static_cast<std::size_t>(header.width) * TGA_BYTES_PER_PIXEL;
    const RowStream stream = {header.height, row_bytes, row_bytes, threads, band_rows, parallel_read};
    return row_stream_run(
        stream, read,
        [&coloring, row_bytes](RowBand& band) { rows_colorize(coloring, band.input, row_bytes, band.pixels, band.rows); },
        [output, row_bytes](const RowBand& band) { return row_band_write(band, row_bytes, output); });
}

void colorized_rows(const RasterView& input, const std::vector<unsigned char>& colors, const ColorScale& scale,
                    unsigned char* pixels, int threads)
{
    const RowColoring coloring = row_coloring_make(colors, scale, input.header.width);
    const std::size_t row_bytes = static_cast<std::size_t>(input.header.width) * TGA_BYTES_PER_PIXEL;
    const std::int32_t height = input.header.height;
    const std::int32_t band_rows = row_stream_band_rows(row_bytes);
    const std::int32_t bands = (height + band_rows - 1) / band_rows;
    parallel_for(bands, threads, [&](std::int32_t band) {
        const std::int32_t first = band * band_rows;
        rows_colorize(coloring, input.pixels + static_cast<std::size_t>(first) * input.row_stride, input.row_stride,
                      pixels + static_cast<std::size_t>(first) * row_bytes, std::min(band_rows, height - first));
    });
}

namespace {

// Opens the elevation raster, tested as raster_read tests it; its rows are
// read band by band as the output is made.
int input_open(const char* path, TGAFILEHEADER& header, FilePtr& file)
{
    if (raster_open(path, header, file)) return 1;
    input_read_error_print(path);
    return 0;
}

// The output has the input's pixels: a raster above the pixel limit is
// refused before anything is written.
int output_size_check(const TGAFILEHEADER& header)
{
    if (raster_size_allowed(header.width, header.height)) return 1;
    std::fprintf(stderr, RASTER_SIZE_MESSAGE, static_cast<long long>(header.width),
                 static_cast<long long>(header.height), static_cast<unsigned long long>(raster_pixel_limit()));
    return 0;
}

// Colours the rows of the open input into the output.  The rows of a
// regular file are read by the workers, each band at its own offset, so the
// calling thread only writes; a pipe is read in order by the calling
// thread.  A short read is reported once, as the input's failure.
int colorized_stream(std::FILE* output, std::FILE* input, const char* input_path, const TGAFILEHEADER& header,
                     const std::vector<unsigned char>& colors, const ColorScale& scale, int& input_failed)
{
    const std::size_t row_bytes = static_cast<std::size_t>(header.width) * TGA_BYTES_PER_PIXEL;
    const bool positioned = file_size(input) >= 0;
    std::atomic<int> failed{0};
    auto rows_read = [&](RowBand& band) {
        const std::size_t size = static_cast<std::size_t>(band.rows) * row_bytes;
        // Rows without pixels have nothing to read (and no buffer to read into).
        if (size == 0) return 1;
        const std::int64_t offset =
            tga_pixel_offset(header) + static_cast<std::int64_t>(band.first_row) * static_cast<std::int64_t>(row_bytes);
        const int got = positioned ? file_read_at(input, offset, band.input, size)
                                   : std::fread(band.input, 1, size, input) == size;
        if (got) return 1;
        if (failed.exchange(1) == 0) input_read_error_print(input_path);
        return 0;
    };
    const int threads = row_stream_threads(static_cast<std::int64_t>(row_bytes) * header.height);
    const int written = colorized_write(output, header, rows_read, colors, scale, threads, 0, positioned);
    input_failed = failed.load();
    return written;
}

}  // namespace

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

    RasterImage palette;
    std::vector<unsigned char> colors;
    TGAFILEHEADER header;
    FilePtr input(nullptr, std::fclose);
    FilePtr file(nullptr, std::fclose);
    if (!raster_load(palette_path, palette)) return TINT_CANNOT_READ_PALETTE;
    if (!color_table_make(palette, palette_path, colors)) return TINT_CANNOT_READ_PALETTE;
    raster_free(palette);
    const ColorScale scale = color_scale_make(text_to_long(argv[4]), text_to_long(argv[5]),
                                              static_cast<std::int32_t>(colors.size() / TGA_BYTES_PER_PIXEL));
    if (!input_open(input_path, header, input)) return TINT_CANNOT_READ_INPUT;
    if (!output_size_check(header)) return TINT_TOO_LARGE;
    if (!output_open(output_path, "wb", file)) return TINT_CANNOT_OPEN_OUTPUT;
    int input_failed = 0;
    const int written = colorized_stream(file.get(), input.get(), input_path, header, colors, scale, input_failed);
    if (input_failed) return TINT_CANNOT_READ_INPUT;
    // The input is closed before the output replaces a file of its name, as
    // a file held open cannot be replaced on every platform.
    input.reset();
    if (!output_close(output_path, file, written)) return TINT_CANNOT_WRITE_OUTPUT;
    return TINT_OK;
}
