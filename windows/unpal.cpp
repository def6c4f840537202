// unpal.cpp -- the GIF converter of the scenery batch job, for Windows, where
// the GIF library of the chain's own unpal is not to be had.  Same command
// line, same output, same exit codes.
//
// unpal input.gif output.tga
//
// Converts the first image of a GIF file (interlaced or not, with its local
// or the global colour table) into a 24-bit uncompressed TGA raster, bottom
// row first.  The output is opened only after the input has been decoded.
#include "gif_decode.h"
#include "platform.h"
#include "raster.h"

#include <cstdio>
#include <vector>

namespace {

// Exit codes, in the order the checks run; the same as the chain's unpal.
enum UnpalExit {
    UNPAL_SUCCESS = 0,
    UNPAL_USAGE = 10,                // not two arguments
    UNPAL_CANNOT_OPEN_INPUT = 1,     // the GIF file cannot be opened or read
    UNPAL_NOT_GIF = 2,               // it does not begin as a GIF file does
    UNPAL_NO_IMAGE = 3,              // it ends before its first image, or that image is empty
    UNPAL_NO_COLOR_TABLE = 4,        // the first image has neither a local nor a global table
    UNPAL_BROKEN_IMAGE = 5,          // the image data cannot be decoded
    UNPAL_NO_MEMORY = 6,             // no memory for the pixels
    UNPAL_CANNOT_OPEN_OUTPUT = 7,    // the output file cannot be opened
    UNPAL_CANNOT_WRITE_OUTPUT = 8    // writing or closing the output failed
};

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
        std::fprintf(stderr, "Cannot read input file \"%s\".\n", path);
        return 0;
    }
    return 1;
}

// The decoded image as a raster: BGR pixels, the bottom row stored first.
int raster_fill(const GifImage& image, RasterImage& raster)
{
    if (!raster_create(raster_make_header(image.width, image.height), raster)) return 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* rgb = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
            const unsigned char bgr[TGA_BYTES_PER_PIXEL] = {rgb[2], rgb[1], rgb[0]};
            raster_set_pixel(raster, x, image.height - 1 - y, bgr);
        }
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: unpal input.gif output.tga\n", stderr);
        return UNPAL_USAGE;
    }
    std::vector<unsigned char> bytes;
    if (!input_read(argv[1], bytes)) return UNPAL_CANNOT_OPEN_INPUT;
    GifImage image;
    if (!gif_decode(bytes, image)) {
        std::fprintf(stderr, "Cannot decode \"%s\": %s.\n", argv[1], image.reason.c_str());
        return exit_code_of(image.failure);
    }
    RasterImage raster;
    if (!raster_fill(image, raster)) {
        std::fprintf(stderr, "Not enough memory for the %d x %d image of \"%s\".\n", image.width,
                     image.height, argv[1]);
        return UNPAL_NO_MEMORY;
    }
    FilePtr out = file_open(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "Cannot open output file \"%s\".\n", argv[2]);
        return UNPAL_CANNOT_OPEN_OUTPUT;
    }
    int written = raster_write(raster, out.get());
    if (!file_close_output(out) || !written) {
        std::fprintf(stderr, "Cannot write output file \"%s\".\n", argv[2]);
        return UNPAL_CANNOT_WRITE_OUTPUT;
    }
    return UNPAL_SUCCESS;
}
