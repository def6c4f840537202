// lzw_decode_test.cpp -- the LZW decoder against giflib's own DGifGetLine on
// thousands of small GIFs of random codes: codes of the table, the code
// being defined, codes beyond the table, clear and end codes where they
// fall, every code size from 0 to 8, data cut short.  Both must give the
// same indices, or both fail.
#include "gif_decode.h"
#include "giflib_lines.h"
#include "lzw_test_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A GIF of one image whose data is the given random codes, each as wide as
// the decoder's count of codes read makes it.
struct RandomGif {
    Bytes bytes;
    int width = 0;
    int height = 0;
};

RandomGif random_gif(std::mt19937& random)
{
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    RandomGif gif;
    gif.width = 1 + below(9);
    gif.height = 1 + below(6);
    const int min_code_size = below(9);
    Bytes& out = gif.bytes;
    out = gif_head(gif.width, gif.height, min_code_size);

    const int clear = 1 << min_code_size;
    LzwCodeWriter writer(min_code_size);
    const int codes = 1 + below(gif.width * gif.height + 20);
    for (int n = 0; n < codes; ++n) {
        const int pick = below(100);
        const int limit = 1 << writer.code_bits;
        const int running_code = writer.running_code;
        int code;
        if (pick < 3) code = clear;
        else if (pick < 4) code = clear + 1;
        else if (pick < 45 || running_code - 2 <= clear + 2) code = below(clear);
        else if (pick < 85) code = clear + 2 + below(running_code - 2 - (clear + 2));
        else if (pick < 93) code = running_code - 2;
        else code = std::min(limit - 1, running_code - 1 + below(4));
        code = std::min(code, limit - 1);
        writer.put(code);
        if (code == clear) writer.restart();
    }
    const Bytes data = writer.finish();
    data_blocks_append(out, data);
    out.push_back(0x3B);
    // Now and then the data is cut short.
    if (below(10) == 0) out.resize(out.size() - 1 - static_cast<std::size_t>(below(static_cast<int>(data.size()) + 2)));
    return gif;
}

// The image through gif_decode.cpp, read in pieces of random sizes so that
// strings are cut across reads.
int ours(const Bytes& bytes, std::mt19937& random, Bytes& indices)
{
    GifFile gif;
    if (!gif_open(bytes, gif)) return 0;
    const std::size_t count = static_cast<std::size_t>(gif.width) * gif.height;
    indices.assign(count, 0);
    for (std::size_t at = 0; at < count;) {
        const std::size_t piece = std::min<std::size_t>(count - at, 1 + random() % 13);
        if (!gif_indices_read(gif, indices.data() + at, piece)) return 0;
        at += piece;
    }
    return gif_finish(gif);
}

TEST(LzwDecode, GivesWhatGiflibGives)
{
    std::mt19937 random(2026);
    int decoded = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const RandomGif gif = random_gif(random);
        Bytes expected;
        Bytes got;
        const int giflib_ok = giflib_first_image(gif.bytes, expected);
        const int our_ok = ours(gif.bytes, random, got);
        ASSERT_EQ(our_ok, giflib_ok) << "trial " << trial;
        if (giflib_ok) {
            ASSERT_EQ(got, expected) << "trial " << trial;
            ++decoded;
        }
    }
    // Enough of them decode for the comparison to mean something.
    EXPECT_GT(decoded, 2000);
}

}  // namespace
