// unpal_win32.cpp -- the GIF converter of the scenery batch job, for
// Windows, where the GIF library of unpal.cpp is not to be had: the image is
// decoded by gif_decode.cpp as the raster writer asks for its rows.  Same
// command line, same output, same exit codes (unpal.h).  The file is read
// whole; the image is not: memory runs out only for a file larger than the
// memory, and a std::bad_alloc ends the run with UNPAL_NO_MEMORY.
#include "unpal.h"

#include "gif_decode.h"
#include "platform.h"
#include "raster.h"

#include <cstdio>
#include <new>
#include <vector>

namespace {

void usage_print()
{
    std::fputs("usage: unpal input.gif output.tga\n", stderr);
}

UnpalExit exit_code_of(GifFailure failure)
{
    switch (failure) {
    case GIF_NOT_GIF: return UNPAL_NOT_GIF;
    case GIF_NO_IMAGE: return UNPAL_NO_IMAGE;
    case GIF_NO_COLOR_TABLE: return UNPAL_NO_COLOR_TABLE;
    default: return UNPAL_BROKEN_IMAGE;
    }
}

int input_read(const char* path, std::vector<unsigned char>& bytes)
{
    FilePtr in = file_open(path, "rb");
    if (!in) {
        std::fprintf(stderr, "Cannot open input file \"%s\".\n", path);
        return 0;
    }
    unsigned char chunk[64 * 1024];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(in.get())) {
        input_read_error_print(path);
        return 0;
    }
    return 1;
}

// Prints why the image data cannot be decoded; 0.
int decode_failure_print(const GifFile& gif, const char* path)
{
    std::fprintf(stderr, "Cannot decode \"%s\": %s.\n", path, gif.reason.c_str());
    return 0;
}

UnpalExit convert(const char* input_path, const char* output_path)
{
    std::vector<unsigned char> bytes;
    if (!input_read(input_path, bytes)) return UNPAL_CANNOT_OPEN_INPUT;
    GifFile gif;
    if (!gif_open(bytes, gif)) {
        decode_failure_print(gif, input_path);
        return exit_code_of(gif.failure);
    }
    UnpalImage image;
    image.input_path = input_path;
    image.width = gif.width;
    image.height = gif.height;
    image.interlaced = gif.interlaced;
    image.colors = gif.colors;
    if (!image_size_check(image)) return UNPAL_TOO_LARGE;
    return raster_stream_write(
        image, output_path,
        [&](unsigned char* indices, std::size_t count) {
            return gif_indices_read(gif, indices, count) || decode_failure_print(gif, input_path);
        },
        [&] { return gif_finish(gif) || decode_failure_print(gif, input_path); });
}

}  // namespace

int unpal_main(int argc, char** argv)
{
    if (argc != UNPAL_ARGUMENT_COUNT + 1) {
        usage_print();
        return UNPAL_USAGE;
    }
    try {
        return convert(argv[1], argv[2]);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Not enough memory for \"%s\".\n", argv[1]);
        return UNPAL_NO_MEMORY;
    }
}
