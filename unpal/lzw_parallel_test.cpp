// lzw_parallel_test.cpp -- the image data decoded on worker threads against
// the sequential decoder and giflib's DGifGetLine, on GIFs of a million
// codes and more made here: clear codes every few thousand codes, seldom or
// never, and data damaged in a late segment.  At 1, 2, 3 and 8 threads the
// reads must give the same indices, fail at the same read with the same
// status, and finish with the same status.
#include "gif_decode.h"
#include "giflib_lines.h"
#include "lzw_parallel.h"
#include "lzw_test_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int MIN_CODE_SIZE = 8;
constexpr int CLEAR = 1 << MIN_CODE_SIZE;
constexpr int END = CLEAR + 1;
constexpr int MAX_CODE = 4095;

// How the data of a made GIF goes wrong, at the given code.
enum Damage {
    INTACT,
    BEYOND_TABLE,  // a code above the one being defined
    END_CODE,      // the end code before the last pixel
    CUT_SHORT      // the file ends inside the data
};

struct MadeGif {
    Bytes bytes;
    std::size_t data_at = 0;  // the first sub-block's length byte
    std::size_t codes = 0;    // before the end code
    int width = 0;
    int height = 0;
};

// A GIF of random codes: colour indices, codes of the table and the code
// being defined, each as wide as the decoder's count of codes makes it,
// with a clear code every clear_every codes (0: none but the first; below
// 0: every -clear_every / 2 to -clear_every codes at random), up to the
// image's last pixel.  The codes' string lengths
// are kept to know where that is.
MadeGif made_gif(int width, int height, int clear_every, Damage damage, std::size_t damage_code,
                 unsigned seed)
{
    std::mt19937 random(seed);
    MadeGif gif;
    gif.width = width;
    gif.height = height;
    Bytes& out = gif.bytes;
    out = gif_head(width, height, MIN_CODE_SIZE);
    gif.data_at = out.size();

    LzwCodeWriter writer(MIN_CODE_SIZE);
    std::vector<std::size_t> lengths(MAX_CODE + 1, 1);
    int table_end = CLEAR + 2;
    bool after_clear = true;
    std::size_t last_length = 0;
    auto clear = [&] {
        writer.put(CLEAR);
        writer.restart();
        table_end = CLEAR + 2;
        after_clear = true;
    };
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::size_t done = 0;
    std::size_t codes = 0;
    // Where the next clear code comes: none when clear_every is 0.
    std::size_t next_clear = clear_every == 0 ? SIZE_MAX : static_cast<std::size_t>(clear_every > 0 ? clear_every : -clear_every);
    clear();
    while (done < pixels) {
        if (codes == next_clear) {
            clear();
            next_clear += static_cast<std::size_t>(clear_every > 0 ? clear_every : -clear_every / 2 + static_cast<int>(random() % static_cast<unsigned>(-clear_every / 2)));
        }
        if (damage == BEYOND_TABLE && codes == damage_code) {
            writer.put(std::min(table_end + 3, (1 << writer.code_bits) - 1));
            break;
        }
        if (damage == END_CODE && codes == damage_code) {
            writer.put(END);
            break;
        }
        const int pick = static_cast<int>(random() % 100);
        const bool room = writer.running_code < MAX_CODE + 2;
        int code = static_cast<int>(random() % CLEAR);
        std::size_t length = 1;
        if (!after_clear && room && pick < 5) {
            code = table_end;
            length = last_length + 1;
        } else if (table_end > CLEAR + 2 && pick < 60) {
            code = CLEAR + 2 + static_cast<int>(random() % static_cast<unsigned>(table_end - CLEAR - 2));
            length = lengths[static_cast<std::size_t>(code)];
        }
        const bool defines = writer.put(code) && !after_clear;
        if (defines) {
            lengths[static_cast<std::size_t>(writer.running_code - 2)] = last_length + 1;
            table_end = writer.running_code - 1;
        }
        after_clear = false;
        last_length = length;
        done += length;
        ++codes;
    }
    gif.codes = codes;
    writer.put(END);
    const Bytes data = writer.finish();
    data_blocks_append(out, data);
    out.push_back(0x3B);
    if (damage == CUT_SHORT) out.resize(gif.data_at + damage_code);
    return gif;
}

// What the reads gave: the indices, then the status of the first read
// that failed (and which) or of finish.
struct Outcome {
    Bytes indices;
    std::size_t failed_read = 0;
    LzwStatus status = LZW_OK;
};

bool operator==(const Outcome& a, const Outcome& b)
{
    return a.indices == b.indices && a.failed_read == b.failed_read && a.status == b.status;
}

// Reads the image in pieces of random sizes, up to a band of rows, so
// that parts are cut across reads; threads 0 is LzwDecoder itself.
template <typename Decoder>
Outcome decoded_by(Decoder& decoder, const MadeGif& gif, unsigned seed)
{
    std::mt19937 random(seed);
    Outcome outcome;
    const std::size_t count = static_cast<std::size_t>(gif.width) * static_cast<std::size_t>(gif.height);
    outcome.indices.assign(count, 0);
    std::size_t reads = 0;
    for (std::size_t at = 0; at < count; ++reads) {
        const std::size_t piece = std::min<std::size_t>(count - at, 1 + random() % (64 * 1024));
        outcome.status = decoder.read(outcome.indices.data() + at, piece);
        if (outcome.status != LZW_OK) {
            outcome.failed_read = reads;
            return outcome;
        }
        at += piece;
    }
    outcome.status = decoder.finish();
    return outcome;
}

Outcome decoded(const MadeGif& gif, int threads, unsigned seed)
{
    GifMemoryBlocks blocks(gif.bytes, gif.data_at);
    if (threads == 0) {
        LzwDecoder decoder(MIN_CODE_SIZE, blocks);
        return decoded_by(decoder, gif, seed);
    }
    LzwParallelDecoder decoder(MIN_CODE_SIZE, blocks, threads, gif.bytes.size());
    return decoded_by(decoder, gif, seed);
}

struct ParallelCase {
    const char* name;
    int width;
    int height;
    int clear_every;
    Damage damage;
    int damage_permille;      // where: of the codes, or for CUT_SHORT of the file's bytes
    LzwStatus status;         // what the decoding ends with
};

void PrintTo(const ParallelCase& c, std::ostream* os)
{
    *os << c.name;
}

// Some 600 thousand codes for a 1400 x 1400 image; a part is about 64
// thousand codes.
const ParallelCase PARALLEL_CASES[] = {
    {"ClearsOften", 1400, 1400, 3000, INTACT, 0, LZW_OK},
    // Segments of many lengths: seldom a clear code where the last
    // segment's length puts one, so the scan reads the codes one by one.
    {"ClearsIrregularly", 1400, 1400, -4000, INTACT, 0, LZW_OK},
    // Codes with the table full before the clear code; segments of more
    // codes than a part; no clear code at all, a segment too long for one.
    {"TableFullBeforeClear", 1400, 1400, 5000, INTACT, 0, LZW_OK},
    {"SegmentsLongerThanAPart", 1400, 1400, 200000, INTACT, 0, LZW_OK},
    {"NeverClears", 1000, 1000, 0, INTACT, 0, LZW_OK},
    // Damage in a late segment, after parts that decode: a code beyond the
    // table (giflib's rule makes a string of it; the end code after it then
    // comes before the last pixel), the end code, the file cut short.
    {"CodeBeyondTableLate", 1400, 1400, 3000, BEYOND_TABLE, 800, LZW_EARLY_END},
    {"EndCodeLate", 1400, 1400, 3000, END_CODE, 800, LZW_EARLY_END},
    {"CutShortLate", 1400, 1400, 3000, CUT_SHORT, 800, LZW_READ_FAILED},
    // The end of the data missing after the last pixel's code: the reads
    // give every index and finish fails.
    {"CutAfterLastPixel", 1400, 1400, 3000, CUT_SHORT, 1000, LZW_READ_FAILED},
};

class ParallelDecode : public testing::TestWithParam<ParallelCase> {};

TEST_P(ParallelDecode, GivesWhatTheSequentialDecoderGives)
{
    const ParallelCase& c = GetParam();
    MadeGif gif = made_gif(c.width, c.height, c.clear_every, INTACT, 0, 7);
    if (c.damage == CUT_SHORT) {
        const std::size_t kept = gif.bytes.size() * static_cast<std::size_t>(c.damage_permille) / 1000;
        // At 1000, the zero block and the trailer go: the end code is never read.
        gif.bytes.resize(std::min(kept, gif.bytes.size() - 2));
    } else if (c.damage != INTACT) {
        gif = made_gif(c.width, c.height, c.clear_every, c.damage,
                       gif.codes * static_cast<std::size_t>(c.damage_permille) / 1000, 7);
    }
    const Outcome expected = decoded(gif, 0, 11);
    ASSERT_EQ(expected.status, c.status) << "the fixture is not what the case names";
    if (c.status == LZW_OK) {
        Bytes lines;
        ASSERT_TRUE(giflib_first_image(gif.bytes, lines));
        ASSERT_EQ(expected.indices, lines) << "the sequential decoder against giflib";
    }
    for (int threads : {1, 2, 3, 8}) {
        EXPECT_TRUE(decoded(gif, threads, 11) == expected) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Gifs, ParallelDecode, testing::ValuesIn(PARALLEL_CASES),
                         [](const testing::TestParamInfo<ParallelCase>& info) { return info.param.name; });

}  // namespace
