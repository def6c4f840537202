// tint.h -- colours an elevation raster through a palette.
//
// tint input palette output minimum maximum
//
// The palette's first stored row is a strip of W colours, left to right.
// An elevation e picks colour
//
//   0                                  when e < minimum,
//   W - 1                              when e > maximum,
//   (e - minimum) * (W / (maximum - minimum)), truncated, at most W - 1,
//                                      otherwise,
//
// so the minimum takes the leftmost colour and the maximum the rightmost.
// The output is the input's 18 header bytes unchanged but for id_length (the
// input's ID field is not copied), then one colour per input pixel, in the
// input's row order.
#ifndef TINT_TINT_H
#define TINT_TINT_H

#include "raster.h"
#include "row_stream.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

// Exit codes, in the order the checks run.
enum TintExit {
    TINT_OK = 0,              // output written
    TINT_USAGE = 10,               // not five arguments
    TINT_CANNOT_READ_PALETTE = 3,  // the palette cannot be loaded, or holds no colour
    TINT_CANNOT_READ_INPUT = 2,    // the elevation raster cannot be loaded
    TINT_CANNOT_OPEN_OUTPUT = 1,   // the output file cannot be opened
    TINT_CANNOT_WRITE_OUTPUT = 4,  // writing or closing the output failed
    TINT_TOO_LARGE = 5             // the input, and so the output, has more pixels
                                   // than raster_pixel_limit allows
};

// The linear map from elevations to palette indices.
struct ColorScale {
    std::int32_t minimum;  // elevation of colour 0
    std::int32_t maximum;  // elevation of colour colors - 1
    std::int32_t colors;   // W, the palette's width, at least 1
    double factor;         // W / (maximum - minimum)
};

// The scale of a palette of colors entries between two limits.  The
// difference of the limits is formed in 64 bits, so limits far apart (say
// -2000000000 and 2000000000) give their true distance instead of an
// overflow.
ColorScale color_scale_make(std::int32_t minimum, std::int32_t maximum, std::int32_t colors);

// The palette index, 0 to colors - 1, of one elevation.
std::int32_t color_index(const ColorScale& scale, std::int32_t elevation);

// The elevations of width pixels of a row as stored, in one pass.
void elevations_decode(const unsigned char* pixels, std::int32_t width, std::int32_t* elevations);

// One colour per elevation from the minimum to the maximum (empty when the
// limits are reversed or too far apart for a table).
std::vector<unsigned char> elevation_colors_make(const std::vector<unsigned char>& colors, const ColorScale& scale);

// Writes header and one palette colour (3 bytes of colors) per pixel of the
// rows that read supplies band by band (of band_rows rows, 0 for the usual
// size; with parallel_read the workers call read, each for its own band),
// coloured on threads workers; the bytes are the same for every number of
// threads and every band size.  1 when every read and write succeeded.
int colorized_write(std::FILE* output, const TGAFILEHEADER& header, const std::function<int(RowBand&)>& read,
                    const std::vector<unsigned char>& colors, const ColorScale& scale, int threads,
                    std::int32_t band_rows, bool parallel_read = false);

// Copies the palette's first stored row into colors, 3 bytes a colour;
// prints why not and returns 0 for a palette of no colour.
int color_table_make(const RasterImage& palette, const char* path, std::vector<unsigned char>& colors);

// Everything the colouring of rows of one width reads, made once for all
// their bands and shared by the workers: the palette's colours, the scale,
// and the table of one colour per elevation (empty when the limits are too
// far apart for it).
struct RowColoring {
    const std::vector<unsigned char>* colors = nullptr;
    ColorScale scale = {};
    std::vector<unsigned char> elevation_colors;
    std::int32_t width = 0;
};
RowColoring row_coloring_make(const std::vector<unsigned char>& colors, const ColorScale& scale, std::int32_t width);

// Colours rows of elevations (input_stride bytes apart) into pixels (width
// * 3 bytes a row): the pixels colorized_write writes for the same rows.
void rows_colorize(const RowColoring& coloring, const unsigned char* input, std::size_t input_stride,
                   unsigned char* pixels, std::int32_t rows);

// Colours every row of input into pixels (width * 3 bytes a row, in the
// input's row order) on threads workers: the pixels colorized_write writes
// for the same rows.
void colorized_rows(const RasterView& input, const std::vector<unsigned char>& colors, const ColorScale& scale,
                    unsigned char* pixels, int threads);

int tint_main(int argc, char** argv);

#endif
