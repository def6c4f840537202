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

enum UnpalExit {
    UNPAL_SUCCESS = 0,
    UNPAL_USAGE = 10,  // not two arguments
    UNPAL_INPUT = 1,   // the GIF cannot be read
    UNPAL_DECODE = 2,  // it is no GIF, or a damaged one
    UNPAL_SIZE = 3,    // its image is too large or empty for a raster
    UNPAL_OUTPUT = 4,  // the raster cannot be opened
    UNPAL_WRITE = 5    // writing or closing the raster failed
};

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
    if (!input_read(argv[1], bytes)) return UNPAL_INPUT;
    GifImage image;
    if (!gif_decode(bytes, image)) {
        std::fprintf(stderr, "Cannot decode \"%s\": %s.\n", argv[1], image.reason.c_str());
        return UNPAL_DECODE;
    }
    RasterImage raster;
    if (image.width == 0 || image.height == 0 || !raster_fill(image, raster)) {
        std::fprintf(stderr, "The image of \"%s\" cannot be made a raster.\n", argv[1]);
        return UNPAL_SIZE;
    }
    FilePtr out = file_open(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "Cannot open output file \"%s\".\n", argv[2]);
        return UNPAL_OUTPUT;
    }
    if (!raster_write(raster, out.get()) || !file_close_output(out)) {
        std::fprintf(stderr, "Cannot write output file \"%s\".\n", argv[2]);
        return UNPAL_WRITE;
    }
    return UNPAL_SUCCESS;
}
