// gif_decode.h -- the first image of a GIF file in memory, decoded as it is
// read.
//
//   gif_open(bytes, gif)            1 and gif at the image's data, or 0 with
//                                   gif.failure and gif.reason set
//   gif_indices_read(gif, out, n)   the image's next n colour indices, in the
//                                   order the file stores its rows: 1, or 0
//                                   with gif.failure and gif.reason set
//   gif_finish(gif)                 after the last index: 1 when the image
//                                   data ends as it should, else 0 as above
//
// Reads GIF87a and GIF89a: the logical screen, the global colour table,
// extension blocks (passed over), the first image descriptor with its local
// colour table, and its LZW data through lzw_decode.cpp (a large image's
// through lzw_parallel.cpp, on worker threads).  The image data is decoded
// as its indices are asked for, so memory holds the file, the decoder's
// table and, for a large image, a copy of its data and a window of decoded
// parts, whatever the image's size.  bytes must outlive gif.
#ifndef UNPAL_GIF_DECODE_H
#define UNPAL_GIF_DECODE_H

#include "lzw_parallel.h"
#include "unpal.h"

#include <cstdint>
#include <memory>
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

// The sub-blocks of the image data, from the file's bytes.
class GifMemoryBlocks : public LzwBlocks {
public:
    GifMemoryBlocks(const std::vector<unsigned char>& bytes, std::size_t at) : bytes_(bytes), at_(at) {}
    int next(const unsigned char*& data, int& length) override;

private:
    const std::vector<unsigned char>& bytes_;
    std::size_t at_;
};

struct GifFile {
    int width = 0;
    int height = 0;
    bool interlaced = false;
    std::vector<GifColor> colors;  // the table the image uses
    GifFailure failure = GIF_OK;   // where decoding failed
    std::string reason;            // and why
    std::unique_ptr<GifMemoryBlocks> blocks;
    std::unique_ptr<LzwParallelDecoder> decoder;
};

int gif_open(const std::vector<unsigned char>& bytes, GifFile& gif);
int gif_indices_read(GifFile& gif, unsigned char* indices, std::size_t count);
int gif_finish(GifFile& gif);

#endif
