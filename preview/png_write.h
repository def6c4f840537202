// png_write.h -- preview's one PNG writer, over zlib (png_write_zlib.cpp):
// the image data deflated in bands of rows on worker threads, or stored
// where it hardly compresses; the file is the same whatever the number of
// threads.
//
//   png_write_rgb(file, width, height, rgb, threads, message, rows_make)
//                              rows of 8-bit RGB pixels (width * 3 bytes
//                              each, top row first) as a PNG file into the
//                              open file, compressed on up to threads
//                              threads: 1, or 0 with the reason in message;
//                              rows_make(first, last), when given, makes
//                              rows [first, last) of rgb on the thread that
//                              compresses them, just before
#ifndef PREVIEW_PNG_WRITE_H
#define PREVIEW_PNG_WRITE_H

#include <cstdio>
#include <functional>
#include <string>

int png_write_rgb(std::FILE* file, int width, int height, const unsigned char* rgb, int threads,
                  std::string& message, const std::function<void(int, int)>& rows_make = nullptr);

#endif
