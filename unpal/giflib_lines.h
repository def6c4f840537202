// giflib_lines.h -- the first image of a GIF file in memory, decoded row by
// row by giflib's own DGifGetLine: what the tests and the fuzz target hold
// lzw_decode.cpp against.  Not part of a program.
//
//   giflib_first_image(bytes, indices)   1 and the image's colour indices in
//                                        the order the file stores them, or 0
//                                        when giflib fails on the file
#ifndef UNPAL_GIFLIB_LINES_H
#define UNPAL_GIFLIB_LINES_H

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

struct GiflibMemory {
    const std::vector<unsigned char>* bytes;
    std::size_t at;
};

inline int giflib_memory_read(GifFileType* gif, GifByteType* out, int length)
{
    GiflibMemory* memory = static_cast<GiflibMemory*>(gif->UserData);
    const std::size_t left = memory->bytes->size() - memory->at;
    const std::size_t size = std::min(left, static_cast<std::size_t>(length));
    std::memcpy(out, memory->bytes->data() + memory->at, size);
    memory->at += size;
    return static_cast<int>(size);
}

inline int giflib_first_image(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& indices)
{
    GiflibMemory memory{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, giflib_memory_read, &error);
    if (!gif) return 0;
    int ok = 0;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    for (;;) {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
            while (block && DGifGetExtensionNext(gif, &block) != GIF_ERROR) {
            }
            if (block) break;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) break;
        const int width = gif->Image.Width;
        const int height = gif->Image.Height;
        if (width <= 0 || height <= 0) break;
        indices.assign(static_cast<std::size_t>(width) * height, 0);
        ok = 1;
        for (int row = 0; ok && row < height; ++row) {
            ok = DGifGetLine(gif, indices.data() + static_cast<std::size_t>(row) * width, width) != GIF_ERROR;
        }
        break;
    }
    DGifCloseFile(gif, &error);
    return ok;
}

#endif
