// Fuzzes the Windows build's GIF reader against giflib: any bytes as a GIF
// file; when the reader finds an image (of a size that keeps the run short),
// decoding it must succeed exactly when giflib's DGifGetLine succeeds, with
// the same colour indices, and the reader must ask for no memory of the
// image's size before it decodes.
#include "gif_decode.h"
#include "giflib_lines.h"

#include <cstdint>
#include <vector>

namespace {

// Images up to this many pixels are decoded whole.
constexpr std::size_t DECODED_PIXELS = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<unsigned char> bytes(data, data + size);
    GifFile gif;
    if (!gif_open(bytes, gif)) return 0;
    const std::size_t count = static_cast<std::size_t>(gif.width) * static_cast<std::size_t>(gif.height);
    if (count > DECODED_PIXELS) {
        // A huge image claimed: its first row decodes or fails like any other.
        std::vector<unsigned char> row(static_cast<std::size_t>(gif.width));
        gif_indices_read(gif, row.data(), row.size());
        return 0;
    }
    std::vector<unsigned char> indices(count);
    const int ours = gif_indices_read(gif, indices.data(), count) && gif_finish(gif);
    std::vector<unsigned char> expected;
    const int giflib = giflib_first_image(bytes, expected);
    if (ours != giflib) __builtin_trap();
    if (ours && indices != expected) __builtin_trap();
    return 0;
}
