// png_write_libpng.cpp -- png_write.h over libpng's simplified API.
#include "png_write.h"

#include <png.h>

#include <cstring>

int png_write_rgb(std::FILE* file, int width, int height, const unsigned char* rgb, std::string& message)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Speed before size: the default compression took most of the run.
    image.flags = PNG_IMAGE_FLAG_FAST;
    const int encoded = png_image_write_to_stdio(&image, file, 0, rgb, 0, nullptr);
    png_image_free(&image);
    if (!encoded) message = image.message;
    return encoded ? 1 : 0;
}
