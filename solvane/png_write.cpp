// png_write.cpp -- the picture as a PNG file, through libpng.
#include "solvane.h"

#include <png.h>

#include <cstdio>
#include <cstring>

int png_available()
{
    return 1;
}

// libpng takes the rows as the picture holds them: a negative stride reads
// them from the last stored row (the top) to the first, and the BGR format
// takes the bytes in the TGA's order.
int png_write(const RasterImage& picture, std::FILE* stream)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.header.width;
    image.height = picture.header.height;
    image.format = PNG_FORMAT_BGR;
    const int written =
        png_image_write_to_stdio(&image, stream, 0, picture.pixels.data(), -picture.row_stride, nullptr);
    if (!written) std::fprintf(stderr, "solvane: %s\n", image.message);
    png_image_free(&image);
    return written ? 1 : 0;
}
