// mosaic.h -- the region's one-pass join: what its tests need.
//
//   mosaic [OPTION]... COLUMNS ROWS OUTPUT INPUT...
//
// Joins a grid of COLUMNS x ROWS 24-bit uncompressed TGA rasters, given row
// by row from the north-west (west to east, then north to south), into one
// raster in a single pass: every output row is read once from the rasters
// of its grid row and written once, in bands of rows made on worker
// threads.  With --layer, every pixel byte of the
// joined raster is merged with the byte at the same place of a raster of
// the joined size, by blend's rule, on the way out.
#ifndef MOSAIC_MOSAIC_H
#define MOSAIC_MOSAIC_H

#include "blend.h"
#include "platform.h"
#include "raster.h"

#include <cstdint>
#include <string>
#include <vector>

// Exit codes.
enum MosaicExit {
    MOSAIC_OK = 0,             // the joined raster was written
    MOSAIC_INPUT = 1,          // an input or the layer cannot be read, or is no 24-bit uncompressed TGA raster
    MOSAIC_SIZES = 2,          // a grid row's heights or a grid column's widths differ, or the layer's size
    MOSAIC_TOO_LARGE = 3,      // the joined raster would be above 65535 pixels a side, or above the pixel limit
    MOSAIC_OUTPUT_OPEN = 4,    // the output cannot be opened
    MOSAIC_WRITE = 5,          // a write to the output or its close failed
    MOSAIC_MEMORY = 6,         // no memory for the row buffers
    MOSAIC_USAGE = 10          // wrong arguments
};

// One input raster, its header checked.
struct MosaicInput {
    std::string path;
    FilePtr file{nullptr, std::fclose};
    TGAFILEHEADER header = {};
    std::size_t row_bytes = 0;
};

// Opens a raster and checks its header (1), or prints why not (0).
int mosaic_input_open(MosaicInput& input);
// Splits "OP F1 F2" (blanks or tabs between the words) into a blend rule.
int mosaic_operator_parse(const char* text, BlendRule& rule);

int mosaic_main(int argc, char** argv);

#endif
