// png_write_stb.cpp -- png_write.h over stb_image_write (Debian's
// libstb-dev), for the builds without libpng: the encoder hands its bytes
// to a callback that writes them into the open file.
#include "png_write.h"

#include <climits>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// RGB: three bytes a pixel.
constexpr int CHANNELS = 3;

struct Sink {
    std::FILE* file;
    bool failed;
};

void sink_write(void* context, void* data, int size)
{
    Sink* sink = static_cast<Sink*>(context);
    if (size > 0 && std::fwrite(data, 1, static_cast<std::size_t>(size), sink->file) != static_cast<std::size_t>(size)) {
        sink->failed = true;
    }
}

}  // namespace

int png_write_rgb(std::FILE* file, int width, int height, const unsigned char* rgb, std::string& message)
{
    if (width <= 0 || height <= 0 || width > INT_MAX / CHANNELS) {
        message = "the picture's size cannot be encoded";
        return 0;
    }
    Sink sink = {file, false};
    if (!stbi_write_png_to_func(sink_write, &sink, width, height, CHANNELS, rgb, width * CHANNELS)) {
        message = "no memory to encode the picture";
        return 0;
    }
    if (sink.failed) {
        message = "a write failed";
        return 0;
    }
    return 1;
}
