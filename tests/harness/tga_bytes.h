// tga_bytes.h -- TGA headers for the tests, built byte by byte.
//
// tga_header_bytes writes the 18 bytes of a header at their offsets, two-byte
// fields low byte first, without the raster library's own encoder, so that
// the tests of the readers and writers do not lean on the code they test:
//
//   offset  0 id_length             1 color_map_type     2 image_type
//           3 color_map_first_entry (2)                  5 color_map_length (2)
//           7 color_map_entry_size  8 x_origin (2)      10 y_origin (2)
//          12 width (2)            14 height (2)        16 pixel_depth
//          17 image_descriptor
#ifndef TESTS_TGA_BYTES_H
#define TESTS_TGA_BYTES_H

#include "raster.h"

#include <string>

std::string tga_header_bytes(const TGAFILEHEADER& header);

#endif
