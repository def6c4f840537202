// warp.cpp -- four-point rectification of a 24-bit raster.
//
// The input is mapped (read whole where it cannot be) and stays as it is
// while the output is written into a temporary file, which replaces the
// output only once it is complete and the input has been released; so input
// and output may be the same file: the chain rectifies "txt.tga" and
// "color.tga" in place, and relief its elevation raster.
#include "warp.h"

#include "platform.h"
#include "row_stream.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The program's arguments: input, output and the ten numbers.
constexpr int WARP_ARGUMENT_COUNT = 12;
// The working colour before the first source pixel inside the input.
constexpr unsigned char BLACK[TGA_BYTES_PER_PIXEL] = {0, 0, 0};
// Position of the first of the ten numbers in argv.
constexpr int FIRST_NUMBER_ARGUMENT = 3;
// Columns of the augmented matrix of a mapping system.
constexpr int MAPPING_COLUMNS = MAPPING_UNKNOWNS + 1;
// The source position is rounded half up before truncation.
constexpr double ROUNDING_HALF = 0.5;
// The source column of an output pixel whose position lies outside the input.
constexpr std::int32_t NO_SOURCE = -1;

const char USAGE_TEXT[] =
    "Version 4.0\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n"
    "\nTo morph a TGA file using an affine transformation by four control points.\n"
    "\nUsage: warp parameters\n\nparameters (all mandatory):\n"
    "         (input file name): name of input file (TGA)\n"
    "        (output file name): name of output file (TGA)\n"
    "                     (xUL): x coordinate of upper left reference point\n"
    "                     (yUL): y coordinate of upper left reference point\n"
    "                     (xUR): x coordinate of upper right reference point\n"
    "                     (yUR): y coordinate of upper right reference point\n"
    "                     (xLL): x coordinate of lower left reference point\n"
    "                     (yLL): y coordinate of lower left reference point\n"
    "                     (xLR): x coordinate of lower right reference point\n"
    "                     (yLR): y coordinate of lower right reference point\n"
    "                  (nWidth): width of output file in pixels\n"
    "                 (nHeight): height of output file in pixels\n"
    "\nif xUL, yUL, xUR, yUR, xLL, yLL, xLR, yLR are all set to zero,\n"
    "the current corner points of the file will be selected.\n";

void usage_print()
{
    std::fputs(USAGE_TEXT, stderr);
}

// The ten numbers, from argv[3] to argv[12], as decimal integers.
WarpParams params_read(char** numbers)
{
    WarpParams params;
    params.x_ul = text_to_long(numbers[0]);
    params.y_ul = text_to_long(numbers[1]);
    params.x_ur = text_to_long(numbers[2]);
    params.y_ur = text_to_long(numbers[3]);
    params.x_ll = text_to_long(numbers[4]);
    params.y_ll = text_to_long(numbers[5]);
    params.x_lr = text_to_long(numbers[6]);
    params.y_lr = text_to_long(numbers[7]);
    params.width = text_to_long(numbers[8]);
    params.height = text_to_long(numbers[9]);
    return params;
}

// 1 when nWidth and nHeight fit an output header.
int output_size_valid(const WarpParams& params)
{
    return params.width >= 0 && params.width <= MAX_OUTPUT_SIZE && params.height >= 0 &&
           params.height <= MAX_OUTPUT_SIZE;
}

// 1 when the output is within the pixel limit; else says so.
int output_size_allowed(const WarpParams& params)
{
    if (raster_size_allowed(params.width, params.height)) return 1;
    std::fprintf(stderr, RASTER_SIZE_MESSAGE, static_cast<long long>(params.width),
                 static_cast<long long>(params.height), static_cast<unsigned long long>(raster_pixel_limit()));
    return 0;
}

// Fills the matrix of a mapping system: one row (u, v, u*v, 1 | value) for
// each output corner (0, 0), (W, 0), (0, H), (W, H), in this order.
void mapping_system_build(const WarpParams& params, const double values[MAPPING_UNKNOWNS],
                          double matrix[MAPPING_UNKNOWNS * MAPPING_COLUMNS])
{
    const double w = params.width;
    const double h = params.height;
    const double corners[MAPPING_UNKNOWNS][2] = {{0.0, 0.0}, {w, 0.0}, {0.0, h}, {w, h}};
    for (int row = 0; row < MAPPING_UNKNOWNS; ++row) {
        double* m = matrix + row * MAPPING_COLUMNS;
        const double u = corners[row][0];
        const double v = corners[row][1];
        m[0] = u;
        m[1] = v;
        m[2] = u * v;
        m[3] = 1.0;
        m[4] = values[row];
    }
}

// Builds and solves the system of one output coordinate; prints indefinite
// and returns 0 when the solver's indefinite-solution flag is set.
int coordinate_system_solve(const WarpParams& params, const double values[MAPPING_UNKNOWNS],
                            const char* indefinite, double solution[MAPPING_UNKNOWNS])
{
    double matrix[MAPPING_UNKNOWNS * MAPPING_COLUMNS];
    mapping_system_build(params, values, matrix);
    if (solve_linear_system(MAPPING_UNKNOWNS, matrix, solution)) {
        std::fputs(indefinite, stderr);
        return 0;
    }
    return 1;
}

// Whether a source position truncated toward zero gives an index in
// 0 .. size - 1.  A position p truncated toward zero gives at least 0
// exactly when p > -1, and less than size exactly when p < size, for any
// size of 1 or more; a raster without columns (or rows) has no index at
// all, and there a p between -1 and 0, which truncates to 0, is outside
// too.  NaN, infinities and values beyond 32 bits fail one of the tests, so
// only positions inside ever reach an integer conversion.
inline bool source_inside(double position, double size)
{
    return (position > -1.0) & (position < size) & (size > 0.0);
}

}  // namespace

int solve_linear_system(std::int32_t n, double* matrix, double* solution)
{
    const std::int32_t columns = n + 1;
    // Set wherever a divisor below PIVOT_EPSILON is replaced; the solution
    // is still completed, and the caller decides.
    int indefinite = 0;
    auto at = [matrix, columns](std::int32_t row, std::int32_t column) -> double& {
        return matrix[row * columns + column];
    };

    for (std::int32_t j = 0; j < n - 1; ++j) {
        std::int32_t pivot = j;
        for (std::int32_t k = j + 1; k < n; ++k) {
            if (std::fabs(at(k, j)) > std::fabs(at(pivot, j))) pivot = k;
        }
        if (pivot != j) {
            for (std::int32_t l = j; l <= n; ++l) {
                const double swap = at(j, l);
                at(j, l) = at(pivot, l);
                at(pivot, l) = swap;
            }
        }
        for (std::int32_t k = j + 1; k < n; ++k) {
            const double d = at(j, j);
            double factor;
            if (std::fabs(d) >= PIVOT_EPSILON) {
                factor = at(k, j) / d;
            } else {
                indefinite = 1;
                factor = at(k, j) != 0.0 ? at(k, j) / PIVOT_EPSILON : 1.0;
            }
            for (std::int32_t l = j + 1; l <= n; ++l) at(k, l) = at(k, l) - factor * at(j, l);
        }
    }

    for (std::int32_t i = n - 1; i >= 0; --i) {
        double s = at(i, n);
        for (std::int32_t c = i + 1; c < n; ++c) s = s - at(i, c) * solution[c];
        const double d = at(i, i);
        if (std::fabs(d) >= PIVOT_EPSILON) {
            solution[i] = s / d;
        } else {
            indefinite = 1;
            solution[i] = s != 0.0 ? s / PIVOT_EPSILON : 1.0;
        }
    }
    return indefinite;
}

WarpParams default_corners_apply(const WarpParams& params, const TGAFILEHEADER& input)
{
    if (params.x_ul != 0 || params.y_ul != 0 || params.x_ur != 0 || params.y_ur != 0 ||
        params.x_ll != 0 || params.y_ll != 0 || params.x_lr != 0 || params.y_lr != 0) {
        return params;
    }
    WarpParams corners = params;
    corners.x_ur = input.width;
    corners.x_lr = input.width;
    corners.y_ll = input.height;
    corners.y_lr = input.height;
    return corners;
}

int mapping_fit(const WarpParams& params, Mapping& mapping)
{
    const double x_values[MAPPING_UNKNOWNS] = {double(params.x_ul), double(params.x_ur),
                                               double(params.x_ll), double(params.x_lr)};
    double x_solution[MAPPING_UNKNOWNS];
    if (!coordinate_system_solve(params, x_values, "Indefinite solution in x.\n", x_solution)) return 0;
    mapping.a = x_solution[0];
    mapping.b = x_solution[1];
    mapping.c = x_solution[2];
    mapping.d = x_solution[3];

    const double y_values[MAPPING_UNKNOWNS] = {double(params.y_ul), double(params.y_ur),
                                               double(params.y_ll), double(params.y_lr)};
    double y_solution[MAPPING_UNKNOWNS];
    if (!coordinate_system_solve(params, y_values, "Indefinite solution in y.\n", y_solution)) return 0;
    mapping.e = y_solution[0];
    mapping.f = y_solution[1];
    mapping.g = y_solution[2];
    mapping.h = y_solution[3];
    return 1;
}

namespace {

// The terms of both mappings that depend on the column alone, worked out
// once per column, each exactly as the per-pixel formula forms it, so that a
// pixel costs one multiplication and two additions per mapping and the sums
// come out bit for bit as
//   X = u*a + v*(u*c + b) + d  and  Y = (u + 0.5)*e + v*(u*g + f) + h.
struct ColumnTerms {
    std::vector<double> x_column;      // u*a
    std::vector<double> x_row_factor;  // u*c + b
    std::vector<double> y_column;      // (u + 0.5)*e
    std::vector<double> y_row_factor;  // u*g + f
};

ColumnTerms column_terms_make(const Mapping& mapping, std::int32_t width)
{
    ColumnTerms terms;
    terms.x_column.resize(width);
    terms.x_row_factor.resize(width);
    terms.y_column.resize(width);
    terms.y_row_factor.resize(width);
    for (std::int32_t j = 0; j < width; ++j) {
        const double u = j;
        terms.x_column[j] = u * mapping.a;
        terms.x_row_factor[j] = u * mapping.c + mapping.b;
        terms.y_column[j] = (u + ROUNDING_HALF) * mapping.e;
        terms.y_row_factor[j] = u * mapping.g + mapping.f;
    }
    return terms;
}

// What a band hands on to the next: the working colour carries from pixel
// to pixel across rows and bands.  A band is filled without knowing the
// colour it starts with; its first `lead` pixels, which come before its
// first pixel inside the input, take the colour carried to it when the
// bands are written in order.
struct BandCarry {
    std::size_t lead;            // pixels before the first one inside
    const unsigned char* last;   // the band's last source pixel, null when none
};

// Everything a band's fill reads, shared by the workers.
struct ResampleState {
    RasterView input;
    const Mapping* mapping;
    ColumnTerms terms;
    std::int32_t width;                // output width
    std::int32_t height;               // output height
    std::vector<BandCarry> carries;    // one per band
    // A mapping without the terms b, c, e and g (a stretch, such as eight
    // zeros make): X is the same in every row and Y in every column, so
    // each column's source column is found once, NO_SOURCE where it lies
    // outside the input, and each row's source row once.
    bool axis_aligned = false;
    std::vector<std::int32_t> aligned_columns;
    std::vector<std::int32_t> aligned_outside;  // the columns outside, in order
    std::int32_t first_inside = 0;               // the first column inside (width: none)
    std::int32_t last_inside = -1;               // the last one (-1: none)
};

// The source row of the output row at v under an axis-aligned mapping,
// formed as sources_find forms it (its terms are the same in every
// column): 0 when it lies outside the input.
bool aligned_row_find(const ResampleState& state, double v, std::int32_t& row_index)
{
    const double input_height = state.input.header.height;
    const double y = state.terms.y_column[0] + v * state.terms.y_row_factor[0] + state.mapping->h;
    const double row = (input_height - y) + ROUNDING_HALF;
    if (!source_inside(row, input_height)) return false;
    row_index = static_cast<std::int32_t>(row);
    return true;
}

// The first pass of band_resample under an axis-aligned mapping: a row
// whose source row is the one of the row before it (a stretch repeats
// rows) is a copy of that row.  A row whose source row is inside has the
// same columns outside the input as every other (which the second pass
// fills).
void band_copy_aligned(const ResampleState& state, RowBand& band, std::vector<unsigned char>& row_outside)
{
    const std::size_t row_bytes = static_cast<std::size_t>(state.width) * TGA_BYTES_PER_PIXEL;
    const std::int32_t* columns = state.aligned_columns.data();
    const bool columns_outside = !state.aligned_outside.empty();
    const unsigned char* previous = nullptr;  // the row before, when its source row is inside
    std::int32_t previous_source = 0;
    for (std::int32_t i = band.first_row; i < band.first_row + band.rows; ++i) {
        unsigned char* target = band.pixels + static_cast<std::size_t>(i - band.first_row) * row_bytes;
        std::int32_t source_row = 0;
        if (!aligned_row_find(state, static_cast<double>(state.height - i), source_row)) {
            row_outside[static_cast<std::size_t>(i - band.first_row)] = 1;
            previous = nullptr;
            continue;
        }
        if (columns_outside) row_outside[static_cast<std::size_t>(i - band.first_row)] = 1;
        if (previous && source_row == previous_source) {
            std::memcpy(target, previous, row_bytes);
            continue;
        }
        previous = target;
        previous_source = source_row;
        const unsigned char* source = state.input.pixels + static_cast<std::size_t>(source_row) * state.input.row_stride;
        for (std::int32_t j = 0; j < state.width; ++j, target += TGA_BYTES_PER_PIXEL) {
            if (columns[j] == NO_SOURCE) continue;
            const unsigned char* pixel = source + static_cast<std::size_t>(TGA_BYTES_PER_PIXEL) * columns[j];
            target[0] = pixel[0];
            target[1] = pixel[1];
            target[2] = pixel[2];
        }
    }
}

// The source column and row of output columns [j0, j1) of the row at v,
// into columns[0, j1 - j0) and rows[...]: NO_SOURCE as the column where the
// position lies outside the input.  A loop without branches that the
// compiler can vectorise; every pass of a band finds its pixels here.
void sources_find(const ResampleState& state, double v, std::int32_t j0, std::int32_t j1,
                  std::int32_t* columns, std::int32_t* rows)
{
    const double input_width = state.input.header.width;
    const double input_height = state.input.header.height;
    const ColumnTerms& terms = state.terms;
    const double d = state.mapping->d;
    const double h = state.mapping->h;
    for (std::int32_t j = j0; j < j1; ++j) {
        const double x = terms.x_column[j] + v * terms.x_row_factor[j] + d;
        const double y = terms.y_column[j] + v * terms.y_row_factor[j] + h;
        const double column = x + ROUNDING_HALF;
        const double row = (input_height - y) + ROUNDING_HALF;
        const bool inside = source_inside(column, input_width) & source_inside(row, input_height);
        // Only positions inside reach the conversions; the others
        // convert a harmless 0.
        const std::int32_t column_index = static_cast<std::int32_t>(inside ? column : 0.0);
        columns[j - j0] = inside ? column_index : NO_SOURCE;
        rows[j - j0] = static_cast<std::int32_t>(inside ? row : 0.0);
    }
}

// The second pass of band_resample on output row i under an axis-aligned
// mapping, as the pixel by pixel walk does it but visiting only the
// columns outside (the same in every row whose source row is inside): such
// a pixel takes the colour of the pixel before it once a source pixel has
// been passed (in this row, or before it), else black, counted in lead; a
// row whose source row is outside is all such pixels.
void row_fill_aligned(const ResampleState& state, RowBand& band, std::int32_t i, const unsigned char*& last,
                      std::size_t& lead)
{
    const std::size_t row_bytes = static_cast<std::size_t>(state.width) * TGA_BYTES_PER_PIXEL;
    unsigned char* row = band.pixels + static_cast<std::size_t>(i - band.first_row) * row_bytes;
    auto fill = [&](std::int32_t j, bool passed) {
        unsigned char* target = row + static_cast<std::size_t>(j) * TGA_BYTES_PER_PIXEL;
        const unsigned char* colour = passed ? target - TGA_BYTES_PER_PIXEL : BLACK;
        if (!passed) ++lead;
        target[0] = colour[0];
        target[1] = colour[1];
        target[2] = colour[2];
    };
    std::int32_t source_row = 0;
    if (!aligned_row_find(state, static_cast<double>(state.height - i), source_row)) {
        for (std::int32_t j = 0; j < state.width; ++j) fill(j, last != nullptr);
        return;
    }
    for (const std::int32_t j : state.aligned_outside) fill(j, last != nullptr || state.first_inside < j);
    if (state.last_inside >= 0) {
        last = state.input.pixels + static_cast<std::size_t>(source_row) * state.input.row_stride +
               static_cast<std::size_t>(TGA_BYTES_PER_PIXEL) *
                   static_cast<std::size_t>(state.aligned_columns[static_cast<std::size_t>(state.last_inside)]);
    }
}

// Output pixels are copied in tiles of this many rows and columns: a turned
// or sheared mapping walks the input across its rows, and a tile reads each
// input row's few bytes for all its rows while they are in the cache.
constexpr std::int32_t TILE_ROWS = 32;
constexpr std::int32_t TILE_COLUMNS = 256;

// Fills one band in two passes.  The first copies every pixel whose source
// lies inside the input, tile by tile (row by row under a stretch), and
// notes the rows with pixels outside it.  The second gives those pixels, row by row in the order of the
// loop, the working colour: the colour of the pixel before (which holds the
// last source pixel's colour), black for now before the band's first source
// pixel; and it finds what the band hands on.
void band_resample(ResampleState& state, RowBand& band)
{
    const std::int32_t width = state.width;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * TGA_BYTES_PER_PIXEL;
    const unsigned char* source = state.input.pixels;
    const std::size_t source_stride = state.input.row_stride;
    const std::int32_t first = band.first_row;
    const std::int32_t end = band.first_row + band.rows;
    std::vector<std::int32_t> source_columns(static_cast<std::size_t>(width));
    std::vector<std::int32_t> source_rows(static_cast<std::size_t>(width));
    std::vector<unsigned char> row_outside(static_cast<std::size_t>(band.rows), 0);
    auto source_pixel = [&](std::int32_t k) {
        return source + static_cast<std::size_t>(source_rows[k]) * source_stride +
               static_cast<std::size_t>(TGA_BYTES_PER_PIXEL) * static_cast<std::size_t>(source_columns[k]);
    };

    if (state.axis_aligned) {
        band_copy_aligned(state, band, row_outside);
    } else {
        for (std::int32_t i0 = first; i0 < end; i0 += TILE_ROWS) {
            const std::int32_t i1 = std::min(end, i0 + TILE_ROWS);
            for (std::int32_t j0 = 0; j0 < width; j0 += TILE_COLUMNS) {
                const std::int32_t j1 = std::min(width, j0 + TILE_COLUMNS);
                for (std::int32_t i = i0; i < i1; ++i) {
                    sources_find(state, static_cast<double>(state.height - i), j0, j1, source_columns.data(),
                                 source_rows.data());
                    unsigned char* target = band.pixels + static_cast<std::size_t>(i - first) * row_bytes +
                                            static_cast<std::size_t>(j0) * TGA_BYTES_PER_PIXEL;
                    bool outside = false;
                    for (std::int32_t k = 0; k < j1 - j0; ++k, target += TGA_BYTES_PER_PIXEL) {
                        if (source_columns[k] == NO_SOURCE) {
                            outside = true;
                            continue;
                        }
                        const unsigned char* pixel = source_pixel(k);
                        target[0] = pixel[0];
                        target[1] = pixel[1];
                        target[2] = pixel[2];
                    }
                    if (outside) row_outside[static_cast<std::size_t>(i - first)] = 1;
                }
            }
        }
    }

    // The band's last source pixel, and the pixels before its first.
    const unsigned char* last = nullptr;
    std::size_t lead = 0;
    for (std::int32_t i = first; i < end; ++i) {
        const double v = static_cast<double>(state.height - i);
        if (!row_outside[static_cast<std::size_t>(i - first)]) {
            // Every pixel inside: the last one's source is the row's last.
            if (width > 0) {
                sources_find(state, v, width - 1, width, source_columns.data(), source_rows.data());
                last = source_pixel(0);
            }
            continue;
        }
        if (state.axis_aligned) {
            row_fill_aligned(state, band, i, last, lead);
            continue;
        }
        sources_find(state, v, 0, width, source_columns.data(), source_rows.data());
        unsigned char* target = band.pixels + static_cast<std::size_t>(i - first) * row_bytes;
        for (std::int32_t j = 0; j < width; ++j, target += TGA_BYTES_PER_PIXEL) {
            if (source_columns[j] != NO_SOURCE) {
                last = source_pixel(j);
                continue;
            }
            const unsigned char* colour = last ? target - TGA_BYTES_PER_PIXEL : BLACK;
            if (!last) ++lead;
            target[0] = colour[0];
            target[1] = colour[1];
            target[2] = colour[2];
        }
    }
    state.carries[static_cast<std::size_t>(band.index)] = BandCarry{lead, last};
}

}  // namespace

int resample_stream(const RasterView& input, const Mapping& mapping, std::int32_t width, std::int32_t height,
                    int threads, std::int32_t band_rows, const std::function<int(const RowBand&)>& write)
{
    const std::size_t row_bytes = static_cast<std::size_t>(width) * TGA_BYTES_PER_PIXEL;
    ResampleState state;
    state.input = input;
    state.mapping = &mapping;
    state.terms = column_terms_make(mapping, width);
    state.width = width;
    state.height = height;
    state.axis_aligned = width > 0 && mapping.b == 0.0 && mapping.c == 0.0 && mapping.e == 0.0 && mapping.g == 0.0;
    if (state.axis_aligned) {
        // X = u*a + v*(u*c + b) + d with the v term a zero of the same sign
        // in every row (v is above 0): the row at v = 1 gives every row's.
        const double input_width = input.header.width;
        state.aligned_columns.resize(static_cast<std::size_t>(width));
        state.first_inside = width;
        for (std::int32_t j = 0; j < width; ++j) {
            const double x = state.terms.x_column[j] + 1.0 * state.terms.x_row_factor[j] + mapping.d;
            const double column = x + ROUNDING_HALF;
            state.aligned_columns[static_cast<std::size_t>(j)] =
                source_inside(column, input_width) ? static_cast<std::int32_t>(column) : NO_SOURCE;
            if (state.aligned_columns[static_cast<std::size_t>(j)] == NO_SOURCE) {
                state.aligned_outside.push_back(j);
            } else {
                state.first_inside = std::min(state.first_inside, j);
                state.last_inside = j;
            }
        }
    }
    const RowStream stream = {height, row_bytes, 0, threads, band_rows};
    state.carries.resize(static_cast<std::size_t>(row_stream_band_count(stream)));

    // The working colour, black before the first source pixel of all.
    const unsigned char* carried = BLACK;
    auto carry_and_write = [&](const RowBand& band) {
        const BandCarry& carry = state.carries[static_cast<std::size_t>(band.index)];
        unsigned char* target = band.pixels;
        for (std::size_t k = 0; k < carry.lead; ++k, target += TGA_BYTES_PER_PIXEL) {
            target[0] = carried[0];
            target[1] = carried[1];
            target[2] = carried[2];
        }
        if (carry.last) carried = carry.last;
        return write(band);
    };
    return row_stream_run(stream, nullptr, [&state](RowBand& band) { band_resample(state, band); },
                          carry_and_write);
}

namespace {

// Loads the input, its pixels seen in place through a read-only mapping
// where the file can be mapped.  The output is written into a temporary
// file that replaces the output only when complete, so the input's bytes
// stay as they are while they are read, also when the output is the input.
int input_load(const char* path, MappedBytes& map, RasterImage& loaded, RasterView& view)
{
    if (raster_map(path, map, loaded, view)) return 1;
    input_read_error_print(path);
    return 0;
}

}  // namespace

void resample(const RasterImage& input, const Mapping& mapping, RasterImage& output)
{
    const std::size_t row_bytes = static_cast<std::size_t>(output.header.width) * TGA_BYTES_PER_PIXEL;
    const int threads = row_stream_threads(static_cast<std::int64_t>(row_bytes) * output.header.height);
    resample_stream(raster_view(input), mapping, output.header.width, output.header.height, threads, 0,
                    [&output, row_bytes](const RowBand& band) {
                        if (row_bytes == 0) return 1;  // rows without pixels: nothing to copy
                        for (std::int32_t r = 0; r < band.rows; ++r) {
                            std::memcpy(output.pixels.data() + static_cast<std::size_t>(band.first_row + r) *
                                                                   static_cast<std::size_t>(output.row_stride),
                                        band.pixels + static_cast<std::size_t>(r) * row_bytes, row_bytes);
                        }
                        return 1;
                    });
}

// Makes the W x H output, a copy of the input's header with the new width and
// height, and writes it: the header, then the rows band by band as they are
// made.
int rectify(const RasterView& input, const WarpParams& params, const Mapping& mapping, std::FILE* file)
{
    TGAFILEHEADER header = input.header;
    header.width = static_cast<std::uint16_t>(params.width & 0xFFFF);
    header.height = static_cast<std::uint16_t>(params.height & 0xFFFF);
    if (!raster_write_header(header, file)) return 0;
    const std::size_t row_bytes = static_cast<std::size_t>(header.width) * TGA_BYTES_PER_PIXEL;
    const int threads = row_stream_threads(static_cast<std::int64_t>(row_bytes) * header.height);
    return resample_stream(input, mapping, header.width, header.height, threads, 0,
                           [file, row_bytes](const RowBand& band) { return row_band_write(band, row_bytes, file); });
}

// warp -- rectifies a raster so that four control points become its corners.
int warp_main(int argc, char** argv)
{
    std::printf("Solvane's WARP\n");
    std::fflush(stdout);
    if (argc != WARP_ARGUMENT_COUNT + 1) {
        usage_print();
        return WARP_USAGE;
    }
    WarpParams params = params_read(argv + FIRST_NUMBER_ARGUMENT);
    if (!output_size_valid(params)) {
        usage_print();
        return WARP_USAGE;
    }

    MappedBytes map;
    RasterImage loaded;
    RasterView input;
    Mapping mapping;
    FilePtr file(nullptr, std::fclose);
    if (!input_load(argv[1], map, loaded, input)) return WARP_CANNOT_READ_INPUT;
    if (!output_size_allowed(params)) return WARP_TOO_LARGE;
    params = default_corners_apply(params, input.header);
    if (!mapping_fit(params, mapping)) return WARP_NOT_RECTIFIED;
    if (!output_open(argv[2], "wb", file)) return WARP_CANNOT_OPEN_OUTPUT;
    const int written = rectify(input, params, mapping, file.get());
    map.bytes.reset();
    raster_free(loaded);
    if (!output_close(argv[2], file, written)) return WARP_CANNOT_WRITE_OUTPUT;
    return WARP_OK;
}
