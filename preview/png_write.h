// png_write.h -- preview's one PNG writer, in two builds: over libpng
// (png_write_libpng.cpp) where the build has it, over stb_image_write
// (png_write_stb.cpp) where it has not (the Windows build).  Both write
// the same pixels; the compressed bytes differ.
//
//   png_write_rgb(file, width, height, rgb, message)
//                              rows of 8-bit RGB pixels (width * 3 bytes
//                              each, top row first) as a PNG file into the
//                              open file: 1, or 0 with the reason in message
#ifndef PREVIEW_PNG_WRITE_H
#define PREVIEW_PNG_WRITE_H

#include <cstdio>
#include <string>

int png_write_rgb(std::FILE* file, int width, int height, const unsigned char* rgb, std::string& message);

#endif
