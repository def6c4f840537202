// stitch.h -- the image stitcher: what its tests need.
//
//   stitch input1 input2 h|v output
//
// Joins two 24-bit uncompressed TGA rasters side by side (h: equal heights,
// input1 on the left) or one above the other (v: equal widths, input1 on
// top), copying one row at a time.  Everything it prints goes to standard
// error.
#ifndef STITCH_STITCH_H
#define STITCH_STITCH_H

#include "platform.h"
#include "raster.h"

#include <cstdint>
#include <vector>

// Exit codes, in the order the checks run.
enum StitchExit {
    STITCH_OK = 0,                 // joined raster written
    STITCH_USAGE = 10,             // not exactly four arguments
    STITCH_BAD_DIRECTION = 9,      // direction none of h, H, v, V
    STITCH_INPUT1_OPEN = 21,       // input 1 cannot be opened, or is a pipe
    STITCH_INPUT1_SHORT = 31,      // fewer than 18 header bytes in input 1
    STITCH_INPUT1_TYPE = 41,       // input 1 not an uncompressed 24-bit RGB TGA file
    STITCH_INPUT2_OPEN = 22,       // input 2 cannot be opened, or is a pipe
    STITCH_INPUT2_SHORT = 32,      // fewer than 18 header bytes in input 2
    STITCH_INPUT2_TYPE = 42,       // input 2 not an uncompressed 24-bit RGB TGA file
    STITCH_TOO_LARGE = 53,         // joined width or height above 65535
    STITCH_TOO_MANY_PIXELS = 54,   // joined raster above raster_pixel_limit
    STITCH_ROW_MEMORY = 13,        // no memory for the row buffer
    STITCH_OUTPUT_IS_INPUT = 63,   // the output names one of the inputs
    STITCH_OUTPUT_OPEN = 60,       // output cannot be opened
    STITCH_WIDTH_DIFFERS = 51,     // vertical join, widths differ
    STITCH_HEIGHT_DIFFERS = 52,    // horizontal join, heights differ
    STITCH_HEADER_WRITE_V = 61,    // output header not fully written, vertical join
    STITCH_HEADER_WRITE_H = 62,    // output header not fully written, horizontal join
    STITCH_ROW_READ = 33,          // an input row could not be read
    STITCH_WRITE_ERROR = 64        // a write to the output or its close failed
};

// The largest width or height a TGA header holds.
constexpr std::uint32_t TGA_SIZE_MAX = 65535;

// One input raster and the next of its rows to copy.
struct StitchInput {
    int number = 0;              // 1 or 2, as the messages name it
    const char* path = nullptr;
    FilePtr file{nullptr, std::fclose};
    TGAFILEHEADER header = {};
    std::int64_t row_bytes = 0;      // width * 3
    std::int64_t pixels_at = TGA_HEADER_SIZE;  // file offset of stored row 0, after the ID field
    std::int64_t next_row = 0;       // stored row copied next
    std::int64_t row_step = 1;       // +1 bottom first, -1 top first
};

// The files and the row buffer of one run.
struct StitchJob {
    bool vertical = false;
    StitchInput input1;
    StitchInput input2;
    const char* output_path = nullptr;
    FilePtr output{nullptr, std::fclose};
    TGAFILEHEADER output_header = {};
    std::vector<unsigned char> row;  // holds the longest input row
};

// Copies the next row of input to the output (1), or reports that it
// cannot be read (0).
int row_copy(StitchJob& job, StitchInput& input);
// File position of stored row `row` of a raster with rows of row_bytes
// whose stored row 0 is at pixels_at.
std::int64_t stitch_row_position(std::int64_t row, std::int64_t row_bytes,
                                 std::int64_t pixels_at = TGA_HEADER_SIZE);

int stitch_main(int argc, char** argv);

#endif
