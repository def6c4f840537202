// unpal_common.cpp -- the rules of the GIF format that both builds of unpal
// share: the row order of an interlaced image and the colour of an index.
#include "unpal.h"

namespace {

// The four passes of an interlaced image: first row and row step.
constexpr std::int32_t INTERLACE_PASSES = 4;
constexpr std::int32_t INTERLACE_START[INTERLACE_PASSES] = {0, 4, 2, 1};
constexpr std::int32_t INTERLACE_STEP[INTERLACE_PASSES] = {8, 8, 4, 2};

}  // namespace

std::int32_t interlaced_row(std::int32_t arrival, std::int32_t height)
{
    for (int pass = 0; pass < INTERLACE_PASSES; ++pass) {
        std::int32_t start = INTERLACE_START[pass];
        std::int32_t step = INTERLACE_STEP[pass];
        std::int32_t rows = start < height ? (height - start + step - 1) / step : 0;
        if (arrival < rows) return start + arrival * step;
        arrival -= rows;
    }
    return height - 1;
}

void pixel_from_index(const GifColor* colors, int color_count, int index, unsigned char out[TGA_BYTES_PER_PIXEL])
{
    if (index < 0 || index >= color_count) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    out[0] = colors[index].blue;
    out[1] = colors[index].green;
    out[2] = colors[index].red;
}
