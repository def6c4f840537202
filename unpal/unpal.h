// unpal.h -- the GIF converter that the scenery batch job runs.
//
// unpal input.gif output.tga
//
// Decodes the first image of a GIF file, interlaced or not, through its
// local colour table or else the global one, and writes it as a 24-bit
// uncompressed TGA raster of the image's own size: bottom row first
// (image_descriptor 0), each pixel blue, green, red.  A transparent colour
// index is written as the colour its table gives; an index beyond the table
// is written black.  Messages go to standard error; on success nothing is
// printed.
//
// The raster is written as the image is decoded: each band of rows, as it
// arrives, is expanded through the colour table and written at its place in
// the output, so memory holds the GIF reader's buffers and a band of rows
// whatever the image's size (an output that cannot be sought in, a pipe,
// takes the image's colour indices whole first); a large image's data is
// read whole and decoded on worker threads, a window of parts at a time.
// An image of more pixels than raster_pixel_limit is refused before
// anything is written.
//
// unpal.cpp reads the file through giflib; unpal_win32.cpp is the Windows
// build, over gif_decode.cpp, with the same command line, output and exit
// codes.  Both decode the image data through lzw_parallel.cpp, which decodes
// through lzw_decode.cpp; unpal_common.cpp holds the rules both share and
// the raster writer.
#ifndef UNPAL_UNPAL_H
#define UNPAL_UNPAL_H

#include "raster.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The input and the output file.
constexpr int UNPAL_ARGUMENT_COUNT = 2;

// Exit codes, in the order the checks run.
enum UnpalExit {
    UNPAL_OK = 0,              // the raster was written
    UNPAL_USAGE = 10,               // not two arguments
    UNPAL_CANNOT_OPEN_INPUT = 1,    // the GIF file cannot be opened
    UNPAL_NOT_GIF = 2,              // it does not begin as a GIF file does
    UNPAL_NO_IMAGE = 3,             // it ends before its first image, or that image is empty
    UNPAL_NO_COLOR_TABLE = 4,       // the first image has neither a local nor a global colour table
    UNPAL_BROKEN_IMAGE = 5,         // the image data cannot be decoded (cut short, corrupt)
    UNPAL_NO_MEMORY = 6,            // no memory for the pixels
    UNPAL_CANNOT_OPEN_OUTPUT = 7,   // the output file cannot be opened
    UNPAL_CANNOT_WRITE_OUTPUT = 8,  // writing or closing the output failed
    UNPAL_TOO_LARGE = 9             // the image has more pixels than raster_pixel_limit
};

// One colour of a GIF colour table.
struct GifColor {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The image row that the arrival-th row of an interlaced image of the given
// height is: the rows come in four passes, every eighth row from row 0, every
// eighth from row 4, every fourth from row 2, every second from row 1.
std::int32_t interlaced_row(std::int32_t arrival, std::int32_t height);
// The three TGA bytes (blue, green, red) of a colour index; an index beyond
// the table's count of colours is black.
void pixel_from_index(const GifColor* colors, int color_count, int index, unsigned char out[TGA_BYTES_PER_PIXEL]);

// The first image of a GIF file, as both builds hand it to the writer.
struct UnpalImage {
    const char* input_path = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool interlaced = false;
    std::vector<GifColor> colors;  // the table the image uses
};

// Reads the next count colour indices of the image, in the order the file
// stores them: 1, or 0 after printing why not.
using IndexRead = std::function<int(unsigned char* indices, std::size_t count)>;
// Passes over what follows the last index: 1, or 0 after printing why not.
using ImageFinish = std::function<int()>;

// 1 when the image may be decoded; else prints RASTER_SIZE_MESSAGE.
int image_size_check(const UnpalImage& image);

// Opens the output and writes the image into it as a TGA raster, bottom row
// first, reading its indices through read and then calling finish; the exit
// code of the first failure (a failed read or finish: UNPAL_BROKEN_IMAGE), or
// UNPAL_OK once the output is complete and closed.
UnpalExit raster_stream_write(const UnpalImage& image, const char* output_path, const IndexRead& read,
                              const ImageFinish& finish);

int unpal_main(int argc, char** argv);

#endif
