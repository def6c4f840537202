// preview.cpp -- draws a scenery's elevation raster, and its texture, into
// one PNG picture.
//
// The elevation raster is stored bottom row first, and so is the texture;
// the picture is drawn top row first, as PNG stores it.  Each panel pixel
// stands for the block of raster cells under it: the panel's elevations are
// block means (void cells left out), the texture panel's colours too.  The
// relief is shaded on the panel's own grid, from the north-west, taking a
// raster cell as CELL_METRES of ground, as the chain's DEMs have it.
#include "preview.h"
#include "png_write.h"

#include "platform.h"
#include "raster.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// A picture being drawn: width * height RGB pixels, rows top first.  Its
// memory is not cleared: every row is filled by what draws it.
struct Picture {
    int width = 0;
    int height = 0;
    std::size_t bytes = 0;
    std::unique_ptr<unsigned char[]> rgb;
};

// A raster read for drawing: its file's bytes mapped where it can be (a
// pipe is read whole), and the view of its pixels either way.
struct InputRaster {
    MappedBytes map;
    RasterImage read;
    RasterView view = {};
};

// Everything one run holds.
struct PreviewJob {
    PreviewOptions options;
    InputRaster elevation;
    InputRaster texture;
    ElevationRange range;
    bool has_void = false;
    int panel_width = 0;
    int panel_height = 0;
    Picture picture;
};


const char VERSION_TEXT[] =
    "preview 1.0 (the scenery tool chain)\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n";
const char USAGE_LINE[] = "Usage: preview [--width N] elevation.tga [texture.tga] output.png\n";

// Ground distance of one raster cell, for the slope of the shading.
constexpr double CELL_METRES = 30.0;
// Brightness of a pixel: SHADE_BASE in full shadow, 1 on flat ground,
// brighter on slopes facing the light.
constexpr double SHADE_BASE = 0.35;
// The shading of flat ground: the sine of the light's 45 degrees.
constexpr double FLAT_SHADE = 0.70710678118654752;

// The legend, under the relief panel: a colour bar, the two labels under
// its ends, and the void swatch with its label when the raster has voids.
constexpr int LEGEND_LEFT = 4;
constexpr int LEGEND_TOP = 6;            // below the panels
constexpr int LEGEND_BAR_WIDTH = 200;    // at most; never wider than the panel
constexpr int LEGEND_BAR_HEIGHT = 10;
constexpr int LEGEND_LABEL_GAP = 4;      // between bar and labels
constexpr int LEGEND_SWATCH_GAP = 12;    // between bar and void swatch
constexpr Color BACKGROUND = {255, 255, 255};
constexpr Color INK = {0, 0, 0};


// A 5 x 7 glyph: seven rows, bit 4 the leftmost column.
struct Glyph {
    char c;
    unsigned char rows[7];
};
constexpr int GLYPH_WIDTH = 5;
constexpr int GLYPH_HEIGHT = 7;
constexpr int GLYPH_ADVANCE = 6;

const Glyph FONT[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x15, 0x15}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}}, {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
};

// The colour ramp from the lowest elevation (0) to the highest (1).
struct ColorStop {
    double t;
    Color color;
};
const ColorStop RAMP[] = {
    {0.0, {50, 110, 60}}, {0.35, {150, 170, 90}}, {0.7, {150, 110, 70}}, {1.0, {245, 245, 245}},
};

void help_print()
{
    std::printf("%s", USAGE_LINE);
    std::printf(
        "Draw a scenery's elevation raster as shaded relief coloured by elevation,\n"
        "with a legend of its lowest and highest elevation, into one PNG picture.\n"
        "Given a texture raster too, the picture shows the texture beside the relief\n"
        "and then the texture shaded by the relief, so that a texture out of line\n"
        "with the terrain shows at a glance.  Void cells are drawn in magenta.\n"
        "\n"
        "  --width N   width of each panel in pixels, 1 to %d (default: the\n"
        "              elevation raster's width, at most %d)\n"
        "  --help      show this help and exit\n"
        "  --version   show the version and exit\n"
        "\n"
        "Exit status: 0 picture written; 1 elevation raster unreadable; 2 texture\n"
        "raster unreadable; 3 picture too large; 4 output cannot be created;\n"
        "5 writing the output failed; 10 wrong arguments.\n",
        WIDTH_LIMIT, DEFAULT_WIDTH_LIMIT);
}

// A wrong command line: what is wrong, the usage line and where help is.
void usage_error(const char* format, const char* detail)
{
    std::fprintf(stderr, "preview: ");
    std::fprintf(stderr, format, detail);
    std::fprintf(stderr, "\n%sTry 'preview --help' for more information.\n", USAGE_LINE);
}

// A panel width: decimal digits only, 1 to WIDTH_LIMIT.
int width_parse(const char* text, int& width)
{
    char* end = nullptr;
    errno = 0;
    long value = text_is_digit(text[0]) ? std::strtol(text, &end, 10) : 0;
    if (end == nullptr || *end != '\0' || errno == ERANGE || value < 1 || value > WIDTH_LIMIT) {
        usage_error("invalid width '%s'", text);
        return 0;
    }
    width = static_cast<int>(value);
    return 1;
}

// Work on fewer bytes than this is done on one thread.
constexpr std::int64_t DRAW_SMALL_BYTES = 1 << 20;

// Runs body(first, last) over the rows [0, height), cut into one band of
// rows per thread, as many threads as work_bytes (the bytes it reads) are
// worth.  Every row is computed on its own, so the result is the same on any
// number of threads.
void rows_parallel(int height, std::int64_t work_bytes, const std::function<void(int, int)>& body)
{
    const int bands = std::clamp(thread_count(work_bytes, DRAW_SMALL_BYTES), 1, std::max(1, height));
    auto row = [height, bands](std::int32_t band) { return static_cast<int>(std::int64_t{height} * band / bands); };
    parallel_for(bands, bands, [&](std::int32_t band) { body(row(band), row(band + 1)); });
}

// The pixel (x, y) of the picture, y from the top; outside: ignored.
void picture_put(Picture& picture, int x, int y, Color color)
{
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
    unsigned char* p = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
}

Color shaded(Color color, double factor)
{
    auto channel = [factor](unsigned char value) {
        return static_cast<unsigned char>(std::min(255.0, value * factor + 0.5));
    };
    return {channel(color.r), channel(color.g), channel(color.b)};
}

// The brightness factor of a pixel from its shading.
double shade_factor(double shade)
{
    return SHADE_BASE + (1.0 - SHADE_BASE) * shade / FLAT_SHADE;
}

// The elevations of panel rows [first, last) into z (a row of width each):
// the mean of the non-void cells of the raster under each pixel, VOID_CELL
// where every cell is void.
void panel_rows_average(const RasterView& elevation, int width, int height, int first, int last,
                        const int* column_start, double* z)
{
    const int eh = elevation.header.height;
    for (int y = first; y < last; ++y, z += width) {
        int y0 = static_cast<int>(static_cast<std::int64_t>(y) * eh / height);
        int y1 = std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) * eh / height));
        for (int x = 0; x < width; ++x) {
            int x0 = column_start[x];
            int x1 = std::max(x0 + 1, column_start[x + 1]);
            std::int64_t sum = 0;
            std::int64_t count = 0;
            for (int v = y0; v < y1; ++v) {
                // Picture row v from the top is stored row eh - 1 - v.
                const unsigned char* row = &elevation.pixels[static_cast<std::size_t>(eh - 1 - v) * elevation.row_stride];
                for (int u = x0; u < x1; ++u) {
                    std::int32_t cell = elevation_decode(row + 3 * u);
                    if (cell == ELEVATION_VOID) continue;
                    sum += cell;
                    ++count;
                }
            }
            z[x] = count ? static_cast<double>(sum) / count : VOID_CELL;
        }
    }
}

// The columns of the raster where each panel column's block starts, and
// one past the last.
std::vector<int> column_starts(int raster_width, int width)
{
    std::vector<int> start(static_cast<std::size_t>(width) + 1);
    for (int x = 0; x <= width; ++x) start[x] = static_cast<int>(static_cast<std::int64_t>(x) * raster_width / width);
    return start;
}

// The most cells of a block whose channel sums (at most 255 each), plus
// half the count, fit in 32 bits.
constexpr std::uint64_t SMALL_BLOCK_CELLS = std::uint64_t{1} << 24;

// The texture's mean colour over each pixel's block of panel row y.  The
// block's rows are first summed column by column into sums (three channels
// a column, at most 65535 x 255 each: 32 bits hold them), then each
// pixel's columns of those: the totals of every cell of the block, as the
// cell by cell sum makes them.
void texture_row_average(const RasterView& texture, int width, int height, int y, const int* column_start,
                         std::vector<std::uint32_t>& sums, Color* out)
{
    const int th = texture.header.height;
    const std::size_t row_values = static_cast<std::size_t>(texture.header.width) * 3;
    int y0 = static_cast<int>(static_cast<std::int64_t>(y) * th / height);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) * th / height));
    sums.resize(row_values);
    std::uint32_t* column_sum = sums.data();
    for (int v = y0; v < y1; ++v) {
        const unsigned char* row = &texture.pixels[static_cast<std::size_t>(th - 1 - v) * texture.row_stride];
        if (v == y0) {
            for (std::size_t k = 0; k < row_values; ++k) column_sum[k] = row[k];
        } else {
            for (std::size_t k = 0; k < row_values; ++k) column_sum[k] += row[k];
        }
    }
    for (int x = 0; x < width; ++x) {
        int x0 = column_start[x];
        int x1 = std::max(x0 + 1, column_start[x + 1]);
        std::uint64_t sum[3] = {0, 0, 0};
        for (int u = x0; u < x1; ++u) {
            sum[0] += column_sum[3 * u];
            sum[1] += column_sum[3 * u + 1];
            sum[2] += column_sum[3 * u + 2];
        }
        const std::uint64_t count = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
        // The rounded mean of each channel, stored blue, green, red; in 32
        // bits (the same quotient, a faster division) when the block is
        // small enough for its sums to fit.
        auto mean = [count](std::uint64_t total) {
            if (count <= SMALL_BLOCK_CELLS) {
                return static_cast<unsigned char>(static_cast<std::uint32_t>(total + count / 2) /
                                                  static_cast<std::uint32_t>(count));
            }
            return static_cast<unsigned char>((total + count / 2) / count);
        };
        out[x] = {mean(sum[2]), mean(sum[1]), mean(sum[0])};
    }
}

void text_draw(Picture& picture, int x, int y, const std::string& text)
{
    for (char c : text) {
        for (const Glyph& glyph : FONT) {
            if (glyph.c != c) continue;
            for (int row = 0; row < GLYPH_HEIGHT; ++row) {
                for (int column = 0; column < GLYPH_WIDTH; ++column) {
                    if (glyph.rows[row] & (0x10 >> column)) picture_put(picture, x + column, y + row, INK);
                }
            }
        }
        x += GLYPH_ADVANCE;
    }
}

int text_width(const std::string& text)
{
    return text.empty() ? 0 : static_cast<int>(text.size()) * GLYPH_ADVANCE - 1;
}

void legend_draw(PreviewJob& job)
{
    Picture& picture = job.picture;
    const int top = job.panel_height + LEGEND_TOP;
    const int bar_width = std::max(2, std::min(LEGEND_BAR_WIDTH, job.panel_width - 2 * LEGEND_LEFT));
    const int label_top = top + LEGEND_BAR_HEIGHT + LEGEND_LABEL_GAP;
    int swatch_left = LEGEND_LEFT;
    if (!job.range.empty) {
        for (int i = 0; i < bar_width; ++i) {
            Color color = elevation_color(static_cast<double>(i) / (bar_width - 1));
            for (int row = 0; row < LEGEND_BAR_HEIGHT; ++row) picture_put(picture, LEGEND_LEFT + i, top + row, color);
        }
        text_draw(picture, LEGEND_LEFT, label_top, elevation_label(job.range.lowest));
        std::string high = elevation_label(job.range.highest);
        text_draw(picture, LEGEND_LEFT + bar_width - text_width(high), label_top, high);
        swatch_left = LEGEND_LEFT + bar_width + LEGEND_SWATCH_GAP;
    }
    if (job.has_void) {
        for (int row = 0; row < LEGEND_BAR_HEIGHT; ++row) {
            for (int i = 0; i < LEGEND_BAR_HEIGHT; ++i) picture_put(picture, swatch_left + i, top + row, VOID_COLOR);
        }
        text_draw(picture, swatch_left, label_top, "void");
    }
}

// Reads a raster of the chain, saying why one cannot be read.
int raster_load(const std::string& path, const char* what, InputRaster& raster)
{
    if (!file_open(path.c_str(), "rb")) {
        std::fprintf(stderr, "preview: cannot open the %s raster \"%s\": %s\n", what, path.c_str(),
                     std::strerror(errno));
        return 0;
    }
    // raster_map takes 24-bit pixels only, after the ID field if there is one.
    // The pages are read in by the worker threads that first touch them.
    if (!raster_map(path.c_str(), raster.map, raster.read, raster.view, MAP_READ_ON_TOUCH) || raster.view.header.width == 0 ||
        raster.view.header.height == 0) {
        std::fprintf(stderr,
                     "preview: the %s raster \"%s\" is not a 24-bit uncompressed TGA file of at least one "
                     "pixel, is shorter than its header says, or is too large for the memory\n",
                     what, path.c_str());
        return 0;
    }
    return 1;
}

int elevation_load(PreviewJob& job)
{
    if (!raster_load(job.options.elevation_path, "elevation", job.elevation)) return 0;
    job.range = elevation_range(job.elevation.view, job.has_void);
    return 1;
}

int texture_load(PreviewJob& job)
{
    if (job.options.texture_path.empty()) return 1;
    return raster_load(job.options.texture_path, "texture", job.texture);
}

// The panel size, and memory for the picture (its rows filled as they are
// drawn).
int picture_create(PreviewJob& job)
{
    const int ew = job.elevation.view.header.width;
    const int eh = job.elevation.view.header.height;
    job.panel_width = job.options.width ? job.options.width : std::min(ew, DEFAULT_WIDTH_LIMIT);
    const std::int64_t height = std::max<std::int64_t>(
        1, (static_cast<std::int64_t>(eh) * job.panel_width + ew / 2) / ew);
    const int panels = job.options.texture_path.empty() ? 1 : 3;
    const std::int64_t width = static_cast<std::int64_t>(job.panel_width) * panels + PANEL_GAP * (panels - 1);
    if (height > WIDTH_LIMIT * std::int64_t{4}) {
        std::fprintf(stderr, "preview: a picture of %lld x %lld pixels would be too large\n",
                     static_cast<long long>(width), static_cast<long long>(height + LEGEND_HEIGHT));
        return 0;
    }
    if (!raster_size_allowed(width, height + LEGEND_HEIGHT)) {
        std::fprintf(stderr, "preview: ");
        std::fprintf(stderr, RASTER_SIZE_MESSAGE, static_cast<long long>(width),
                     static_cast<long long>(height + LEGEND_HEIGHT),
                     static_cast<unsigned long long>(raster_pixel_limit()));
        return 0;
    }
    job.panel_height = static_cast<int>(height);
    job.picture.width = static_cast<int>(width);
    job.picture.height = job.panel_height + LEGEND_HEIGHT;
    job.picture.bytes = static_cast<std::size_t>(width) * job.picture.height * 3;
    job.picture.rgb.reset(new (std::nothrow) unsigned char[job.picture.bytes]);
    if (!job.picture.rgb) {
        std::fprintf(stderr, "preview: no memory for a picture of %lld x %d pixels\n",
                     static_cast<long long>(width), job.picture.height);
        return 0;
    }
    return 1;
}

// Rows [first, last) of the panels, and the gaps between them.  The band
// averages its rows' elevations and one row on each side, which the
// shading of its first and last rows takes from the rows next to them
// (clamped to the panel); a void neighbour counts as level with the pixel
// itself.
void panel_band_draw(PreviewJob& job, int first, int last, const std::vector<int>& elevation_columns,
                     const std::vector<int>& texture_columns)
{
    const int pw = job.panel_width;
    const int ph = job.panel_height;
    const double cell_x = CELL_METRES * job.elevation.view.header.width / pw;
    const double cell_y = CELL_METRES * job.elevation.view.header.height / ph;
    const double span = job.range.highest - job.range.lowest;
    const bool textured = !job.options.texture_path.empty();
    const int z_first = std::max(0, first - 1);
    const int z_last = std::min(ph, last + 1);
    // Every value is set by the averages: the memory is not cleared first.
    std::unique_ptr<double[]> z(new double[static_cast<std::size_t>(z_last - z_first) * pw]);
    panel_rows_average(job.elevation.view, pw, ph, z_first, z_last, elevation_columns.data(), z.get());
    std::vector<Color> texture(textured ? static_cast<std::size_t>(pw) : 0);
    std::vector<std::uint32_t> texture_sums;
    auto at = [&](int x, int y, double centre) {
        x = std::clamp(x, 0, pw - 1);
        y = std::clamp(y, 0, ph - 1);
        double value = z[static_cast<std::size_t>(y - z_first) * pw + x];
        return value == VOID_CELL ? centre : value;
    };
    const std::size_t row_bytes = static_cast<std::size_t>(job.picture.width) * 3;
    for (int y = first; y < last; ++y) {
        unsigned char* row = &job.picture.rgb[static_cast<std::size_t>(y) * row_bytes];
        // The panels fill their pixels; the gaps between them are background.
        for (int gap = 1; textured && gap < 3; ++gap) {
            std::memset(row + static_cast<std::size_t>(gap * pw + (gap - 1) * PANEL_GAP) * 3, BACKGROUND.r,
                        static_cast<std::size_t>(PANEL_GAP) * 3);
        }
        if (textured) {
            texture_row_average(job.texture.view, pw, ph, y, texture_columns.data(), texture_sums, texture.data());
        }
        for (int x = 0; x < pw; ++x) {
            double centre = z[static_cast<std::size_t>(y - z_first) * pw + x];
            // A void pixel is the void colour in the relief and the overlay,
            // unshaded.
            Color relief = VOID_COLOR;
            Color overlay = VOID_COLOR;
            if (centre != VOID_CELL) {
                double east = at(x + 1, y, centre) - at(x - 1, y, centre);
                double north = at(x, y - 1, centre) - at(x, y + 1, centre);
                double factor = shade_factor(hillshade(east / (2 * cell_x), north / (2 * cell_y)));
                double t = span > 0 ? (centre - job.range.lowest) / span : 0.0;
                relief = shaded(elevation_color(t), factor);
                if (textured) overlay = shaded(texture[x], factor);
            }
            picture_put(job.picture, x, y, relief);
            if (!textured) continue;
            picture_put(job.picture, pw + PANEL_GAP + x, y, texture[x]);
            picture_put(job.picture, 2 * (pw + PANEL_GAP) + x, y, overlay);
        }
    }
}

// The rows under the panels: background, and the legend.
void legend_rows_draw(PreviewJob& job)
{
    const std::size_t row_bytes = static_cast<std::size_t>(job.picture.width) * 3;
    const std::size_t panels_bytes = static_cast<std::size_t>(job.panel_height) * row_bytes;
    std::memset(&job.picture.rgb[panels_bytes], BACKGROUND.r, job.picture.bytes - panels_bytes);
    legend_draw(job);
}

// The output goes through the platform's output helpers: written into a
// temporary file in its folder, it takes the output's name only once it is
// complete, so a failed write leaves no partial picture and an older
// picture of that name stays as it was.
const char* const OUTPUT_CREATE_MESSAGE = "preview: cannot create \"%s\"\n";
const char* const OUTPUT_WRITE_FAILED_MESSAGE = "preview: cannot write \"%s\"\n";

int output_create(const PreviewJob& job, FilePtr& file)
{
    return output_open(job.options.output_path.c_str(), "wb", file, OUTPUT_CREATE_MESSAGE);
}

// The panels are drawn band by band on the worker threads that compress
// the bands, each just before its band is compressed, while the rows are
// in the cache; the legend's rows are drawn before.
int output_write(PreviewJob& job, FilePtr& file)
{
    const int pw = job.panel_width;
    const int ph = job.panel_height;
    const std::vector<int> elevation_columns = column_starts(job.elevation.view.header.width, pw);
    std::vector<int> texture_columns;
    std::int64_t work = static_cast<std::int64_t>(job.picture.bytes) +
                        static_cast<std::int64_t>(job.elevation.view.row_stride) * job.elevation.view.header.height;
    if (!job.options.texture_path.empty()) {
        texture_columns = column_starts(job.texture.view.header.width, pw);
        work += static_cast<std::int64_t>(job.texture.view.row_stride) * job.texture.view.header.height;
    }
    auto rows_make = [&](int first, int last) {
        if (first < ph) panel_band_draw(job, first, std::min(last, ph), elevation_columns, texture_columns);
    };
    const int threads = thread_count(work, PNG_SMALL_BYTES);
    std::string message;
    const int encoded = png_write_rgb(file.get(), job.picture.width, job.picture.height, job.picture.rgb.get(),
                                      threads, message, rows_make);
    if (!encoded) std::fprintf(stderr, "preview: %s\n", message.c_str());
    return output_close(job.options.output_path.c_str(), file, encoded, OUTPUT_WRITE_FAILED_MESSAGE);
}

}  // namespace

int arguments_parse(int argc, const char* const* argv, PreviewOptions& options)
{
    PreviewOptions parsed;
    std::vector<std::string> names;
    bool options_end = false;
    for (int arg = 1; arg < argc; ++arg) {
        const char* text = argv[arg];
        const char* value = nullptr;
        if (options_end || text[0] != '-' || text[1] == '\0') {
            names.push_back(text);
        } else if (std::strcmp(text, "--") == 0) {
            options_end = true;
        } else if (std::strcmp(text, "--help") == 0) {
            parsed.help = true;
        } else if (std::strcmp(text, "--version") == 0) {
            parsed.version = true;
        } else if (const OptionValue got = option_value(argc, argv, arg, "--width", value)) {
            if (got == OPTION_NO_VALUE) {
                usage_error("option '%s' requires an argument", text);
                return 0;
            }
            if (!width_parse(value, parsed.width)) return 0;
        } else {
            usage_error("unrecognized option '%s'", text);
            return 0;
        }
    }
    if (!parsed.help && !parsed.version) {
        if (names.size() < 2 || names.size() > 3) {
            usage_error("%s", names.size() < 2 ? "missing file operand" : "too many file operands");
            return 0;
        }
        parsed.elevation_path = names.front();
        if (names.size() == 3) parsed.texture_path = names[1];
        parsed.output_path = names.back();
    }
    options = parsed;
    return 1;
}

Color elevation_color(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const std::size_t stops = sizeof RAMP / sizeof RAMP[0];
    std::size_t k = 1;
    while (k + 1 < stops && t > RAMP[k].t) ++k;
    const ColorStop& a = RAMP[k - 1];
    const ColorStop& b = RAMP[k];
    double f = (t - a.t) / (b.t - a.t);
    auto mix = [f](unsigned char from, unsigned char to) {
        return static_cast<unsigned char>(from + (to - from) * f + 0.5);
    };
    return {mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b)};
}

// The light comes from the north-west (x east, y north, z up) at 45
// degrees: (-1/2, 1/2, 1/sqrt 2).  The ground's normal is (-dz_east,
// -dz_north, 1), normalised.
double hillshade(double dz_east, double dz_north)
{
    const double light_x = -0.5;
    const double light_y = 0.5;
    const double light_z = FLAT_SHADE;
    double dot = -dz_east * light_x - dz_north * light_y + light_z;
    double length = std::sqrt(dz_east * dz_east + dz_north * dz_north + 1.0);
    return std::max(0.0, dot / length);
}

ElevationPanel elevation_panel(const RasterView& elevation, int width, int height)
{
    ElevationPanel panel;
    panel.width = width;
    panel.height = height;
    panel.z.assign(static_cast<std::size_t>(width) * height, VOID_CELL);
    const std::vector<int> column_start = column_starts(elevation.header.width, width);
    rows_parallel(height, static_cast<std::int64_t>(elevation.row_stride) * elevation.header.height,
                  [&](int first, int last) {
                      panel_rows_average(elevation, width, height, first, last, column_start.data(),
                                         &panel.z[static_cast<std::size_t>(first) * width]);
                  });
    return panel;
}

ElevationRange elevation_range(const RasterView& elevation, bool& has_void)
{
    // Each band of rows finds its own range, then joins it to the whole:
    // the lowest, the highest and whether there is a void do not depend on
    // the order of the bands.
    ElevationRange range;
    has_void = false;
    std::mutex join;
    rows_parallel(elevation.header.height, static_cast<std::int64_t>(elevation.row_stride) * elevation.header.height,
                  [&](int first, int last) {
                      ElevationRange part;
                      bool part_void = false;
                      for (int y = first; y < last; ++y) {
                          const unsigned char* row =
                              &elevation.pixels[static_cast<std::size_t>(y) * elevation.row_stride];
                          for (int x = 0; x < elevation.header.width; ++x) {
                              std::int32_t z = elevation_decode(row + 3 * x);
                              if (z == ELEVATION_VOID) {
                                  part_void = true;
                                  continue;
                              }
                              if (part.empty || z < part.lowest) part.lowest = z;
                              if (part.empty || z > part.highest) part.highest = z;
                              part.empty = false;
                          }
                      }
                      std::lock_guard<std::mutex> hold(join);
                      has_void = has_void || part_void;
                      if (part.empty) return;
                      if (range.empty || part.lowest < range.lowest) range.lowest = part.lowest;
                      if (range.empty || part.highest > range.highest) range.highest = part.highest;
                      range.empty = false;
                  });
    return range;
}

std::string elevation_label(std::int32_t elevation)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld m", static_cast<long>(elevation));
    return text;
}

// preview: the scenery preview.
int preview_main(int argc, char** argv)
{
    PreviewJob job;
    FilePtr file(nullptr, std::fclose);
    if (!arguments_parse(argc, argv, job.options)) return PREVIEW_USAGE;
    if (job.options.help) {
        help_print();
        return PREVIEW_OK;
    }
    if (job.options.version) {
        std::printf("%s", VERSION_TEXT);
        return PREVIEW_OK;
    }
    if (!elevation_load(job)) return PREVIEW_ELEVATION_READ;
    if (!texture_load(job)) return PREVIEW_TEXTURE_READ;
    if (!picture_create(job)) return PREVIEW_TOO_LARGE;
    legend_rows_draw(job);
    if (!output_create(job, file)) return PREVIEW_OUTPUT_OPEN;
    if (!output_write(job, file)) return PREVIEW_WRITE;
    return PREVIEW_OK;
}
