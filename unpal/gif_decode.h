// gif_decode.h -- the first image of a GIF file, as colours.
//
//   gif_decode(bytes, image)   1 and image filled, or 0 with image.failure and
//                              image.reason set
//
// Reads GIF87a and GIF89a: the logical screen, the global colour table,
// extension blocks (passed over), the first image descriptor with its local
// colour table, and its LZW data, interlaced or not.  The image has the
// size of that first image; its pixels are red, green, blue, three bytes
// each, rows from the top.
#ifndef UNPAL_GIF_DECODE_H
#define UNPAL_GIF_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

// What a failed decoding stopped at, in the order the reading runs.
enum GifFailure {
    GIF_OK,
    GIF_NOT_GIF,         // no GIF signature, or the screen or global table cut short
    GIF_NO_IMAGE,        // no image before the end, a damaged block before it, an empty image
    GIF_NO_COLOR_TABLE,  // the image has neither a local nor a global table
    GIF_BROKEN_IMAGE     // the image data is damaged or cut short
};

struct GifImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // width * height * 3 bytes, top row first
    GifFailure failure = GIF_OK;     // where decoding failed
    std::string reason;              // and why
};

int gif_decode(const std::vector<unsigned char>& bytes, GifImage& image);

#endif
