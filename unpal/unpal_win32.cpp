// unpal_win32.cpp -- the GIF converter of the scenery batch job, for
// Windows, where the GIF library of unpal.cpp is not to be had: the image is
// decoded by gif_decode.cpp.  Same command line, same output, same exit
// codes (unpal.h).  The output is opened only after the input has been
// decoded.
#include "unpal.h"

#include "gif_decode.h"
#include "platform.h"
#include "raster.h"

#include <cstdio>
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

int unpal_main(int argc, char** argv)
{
    if (argc != UNPAL_ARGUMENT_COUNT + 1) {
        usage_print();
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
    FilePtr out(nullptr, std::fclose);
    if (!output_open(argv[2], "wb", out)) return UNPAL_CANNOT_OPEN_OUTPUT;
    if (!output_close(argv[2], out, raster_write(raster, out.get()))) return UNPAL_CANNOT_WRITE_OUTPUT;
    return UNPAL_SUCCESS;
}
