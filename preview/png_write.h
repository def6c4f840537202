// png_write.h -- preview's one PNG writer, over zlib (png_write_zlib.cpp):
// the image data deflated in bands of rows on worker threads, or stored
// where it hardly compresses; the file is the same whatever the number of
// threads.
//
//   png_write_rgb(file, width, height, rgb, threads, message)
//                              rows of 8-bit RGB pixels (width * 3 bytes
//                              each, top row first) as a PNG file into the
//                              open file, compressed on up to threads
//                              threads: 1, or 0 with the reason in message
#ifndef PREVIEW_PNG_WRITE_H
#define PREVIEW_PNG_WRITE_H

#include <cstdio>
#include <string>

int png_write_rgb(std::FILE* file, int width, int height, const unsigned char* rgb, int threads,
                  std::string& message);

#endif
