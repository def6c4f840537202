// Tests of the GIF reader on small GIFs with known pixels.
#include "gif_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The 6x5 test picture, rows from the top: a red F on blue with one green
// pixel at the bottom right, so flips, row orders and channel swaps show.
const char* const PICTURE[] = {"RRRRRB", "RBBBBB", "RRRRBB", "RBBBBB", "RBBBBG"};

// PICTURE written by netpbm's ppmtogif from a plain PPM (LZW with string
// codes, a global table red, green, blue, black).
const Bytes PPMTOGIF = {
    0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x06, 0x00, 0x05, 0x00, 0x91, 0x00, 0x00, 0xff, 0x00, 0x00,
    0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,
    0x05, 0x00, 0x00, 0x02, 0x09, 0x84, 0x2d, 0x20, 0xbb, 0xa7, 0xc9, 0x5a, 0x0c, 0x05, 0x00, 0x3b};
// The same by "ppmtogif -interlace": rows stored as 0, 4, 2, 1, 3.
const Bytes PPMTOGIF_INTERLACED = {
    0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x06, 0x00, 0x05, 0x00, 0x91, 0x00, 0x00, 0xff, 0x00, 0x00,
    0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,
    0x05, 0x00, 0x40, 0x02, 0x0a, 0x84, 0x2d, 0x20, 0x2b, 0x71, 0x9a, 0xd8, 0x82, 0xac, 0x00, 0x00,
    0x3b};

// PICTURE as a GIF89a made here: a global table of two greys that the image
// does not use, a graphic control extension, then a local table red, blue,
// green, black and codes of 3 bits with a clear code after every two, so the
// code table never grows (min code size 2: clear 4, end 5).
Bytes hand_made_gif()
{
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 6, 0, 5, 0, 0x80, 0, 0, 0x40, 0x40, 0x40, 0xC0, 0xC0, 0xC0};
    const Bytes extension = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
    gif.insert(gif.end(), extension.begin(), extension.end());
    const Bytes descriptor = {0x2C, 0, 0, 0, 0, 6, 0, 5, 0, 0x81, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0};
    gif.insert(gif.end(), descriptor.begin(), descriptor.end());
    std::vector<int> codes = {4};
    int in_run = 0;
    for (const char* row : PICTURE) {
        for (const char* c = row; *c; ++c) {
            codes.push_back(*c == 'R' ? 0 : *c == 'B' ? 1 : 2);
            if (++in_run == 2) {
                codes.push_back(4);
                in_run = 0;
            }
        }
    }
    codes.push_back(5);
    Bytes data;
    unsigned bits = 0;
    int held = 0;
    for (int code : codes) {
        bits |= static_cast<unsigned>(code) << held;
        held += 3;
        while (held >= 8) {
            data.push_back(static_cast<unsigned char>(bits & 0xFF));
            bits >>= 8;
            held -= 8;
        }
    }
    if (held > 0) data.push_back(static_cast<unsigned char>(bits));
    gif.push_back(2);
    gif.push_back(static_cast<unsigned char>(data.size()));
    gif.insert(gif.end(), data.begin(), data.end());
    gif.push_back(0);
    gif.push_back(0x3B);
    return gif;
}

// The whole image, as its indices arrive a few at a time (a count that is
// no divisor of the width, so strings are cut across reads).
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // rows from the top
    GifFailure failure = GIF_OK;
    std::string reason;
};

int gif_decode(const Bytes& bytes, DecodedImage& image)
{
    GifFile gif;
    std::vector<unsigned char> indices;
    int ok = gif_open(bytes, gif);
    if (ok) {
        const std::size_t count = static_cast<std::size_t>(gif.width) * gif.height;
        indices.resize(count);
        for (std::size_t at = 0; ok && at < count; at += 7) {
            ok = gif_indices_read(gif, indices.data() + at, std::min<std::size_t>(7, count - at));
        }
        ok = ok && gif_finish(gif);
    }
    image.failure = gif.failure;
    image.reason = gif.reason;
    if (!ok) return 0;
    image.width = gif.width;
    image.height = gif.height;
    image.rgb.assign(indices.size() * 3, 0);
    for (int n = 0; n < gif.height; ++n) {
        const int row = gif.interlaced ? interlaced_row(n, gif.height) : n;
        for (int x = 0; x < gif.width; ++x) {
            const std::size_t index = indices[static_cast<std::size_t>(n) * gif.width + x];
            if (index >= gif.colors.size()) continue;
            unsigned char* out = &image.rgb[(static_cast<std::size_t>(row) * gif.width + x) * 3];
            out[0] = gif.colors[index].red;
            out[1] = gif.colors[index].green;
            out[2] = gif.colors[index].blue;
        }
    }
    return 1;
}

std::string picture_of(const DecodedImage& image)
{
    std::string rows;
    for (int y = 0; y < image.height; ++y) {
        if (y) rows += '/';
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
            if (p[0] == 255 && p[1] == 0 && p[2] == 0) rows += 'R';
            else if (p[0] == 0 && p[1] == 255 && p[2] == 0) rows += 'G';
            else if (p[0] == 0 && p[1] == 0 && p[2] == 255) rows += 'B';
            else rows += '?';
        }
    }
    return rows;
}

Bytes cut(Bytes bytes, std::size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

struct DecodeCase {
    const char* name;
    Bytes gif;
    GifFailure failure;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class GifDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(GifDecode, GivesThePictureOrFails)
{
    DecodedImage image;
    const bool decodes = GetParam().failure == GIF_OK;
    ASSERT_EQ(gif_decode(GetParam().gif, image), decodes ? 1 : 0) << image.reason;
    EXPECT_EQ(image.failure, GetParam().failure) << image.reason;
    if (!decodes) {
        EXPECT_FALSE(image.reason.empty());
        return;
    }
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, 5);
    EXPECT_EQ(picture_of(image), "RRRRRB/RBBBBB/RRRRBB/RBBBBB/RBBBBG");
}

const DecodeCase DECODE_CASES[] = {
    {"StringCodes", PPMTOGIF, GIF_OK},
    {"Interlaced", PPMTOGIF_INTERLACED, GIF_OK},
    {"LocalTableAndExtension", hand_made_gif(), GIF_OK},
    // Byte 40 is inside the LZW data, byte 20 inside the global table.
    {"DataCutShort", cut(PPMTOGIF, 40), GIF_BROKEN_IMAGE},
    {"DescriptorCutShort", cut(PPMTOGIF, 30), GIF_NO_IMAGE},
    {"TableCutShort", cut(PPMTOGIF, 20), GIF_NOT_GIF},
    {"NoImage", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, GIF_NO_IMAGE},
    {"NoColorTable", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B},
     GIF_NO_COLOR_TABLE},
    {"NotAGif", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, GIF_NOT_GIF},
    {"Empty", {}, GIF_NOT_GIF},
};

INSTANTIATE_TEST_SUITE_P(Files, GifDecode, testing::ValuesIn(DECODE_CASES),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

}  // namespace
