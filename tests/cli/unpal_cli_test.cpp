// unpal_cli_test.cpp -- the GIF converter on GIF files made here.
//
// gif_encode writes a GIF file byte by byte: no library stands between the
// test and the format, so the expected raster does not come from the code
// under test.  Its LZW stream sends every pixel as a literal code of 9 bits
// and a clear code every 200 pixels, so the code table never grows.
#include "harness.h"
#include "raster.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr int LZW_MIN_CODE_SIZE = 8;
constexpr int LZW_CODE_BITS = LZW_MIN_CODE_SIZE + 1;
constexpr int LZW_CLEAR = 1 << LZW_MIN_CODE_SIZE;
constexpr int LZW_END = LZW_CLEAR + 1;
constexpr int LITERALS_PER_CLEAR = 200;

struct GifPicture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> global_table;  // empty: none
    std::vector<Rgb> local_table;   // empty: none
    bool interlaced = false;
    int transparent = -1;             // a transparent index in a graphic control extension
    std::vector<std::uint8_t> pixels; // colour indices, top row first
    bool image = true;                // false: the file ends without an image
};

void put16(std::string& out, int value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// The size field of a colour table: 2^(field + 1) entries.
int table_size_field(std::size_t colors)
{
    int field = 0;
    while ((std::size_t{2} << field) < colors) ++field;
    return field;
}

void put_table(std::string& out, const std::vector<Rgb>& table)
{
    std::size_t entries = std::size_t{2} << table_size_field(table.size());
    for (std::size_t i = 0; i < entries; ++i) {
        Rgb color = i < table.size() ? table[i] : Rgb{0, 0, 0};
        for (std::uint8_t c : color) out += static_cast<char>(c);
    }
}

std::string lzw_blocks(const std::vector<std::uint8_t>& indices)
{
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    auto put_code = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += LZW_CODE_BITS;
        while (count >= 8) {
            bytes += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % LITERALS_PER_CLEAR == 0) put_code(LZW_CLEAR);
        put_code(indices[i]);
    }
    put_code(LZW_END);
    if (count > 0) bytes += static_cast<char>(bits & 0xFF);
    std::string blocks;
    for (std::size_t start = 0; start < bytes.size(); start += 255) {
        std::string block = bytes.substr(start, 255);
        blocks += static_cast<char>(block.size());
        blocks += block;
    }
    return blocks + '\0';
}

std::string gif_encode(const GifPicture& gif)
{
    std::string out = "GIF89a";
    put16(out, gif.width);
    put16(out, gif.height);
    int packed = 0x70;  // 8 bits of colour resolution
    if (!gif.global_table.empty()) packed |= 0x80 | table_size_field(gif.global_table.size());
    out += static_cast<char>(packed);
    out += '\0';  // background colour
    out += '\0';  // aspect ratio
    if (!gif.global_table.empty()) put_table(out, gif.global_table);
    // An application extension comes first, to be passed over.
    out += std::string("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01\x00\x00" "\x00", 19);
    if (gif.transparent >= 0) {
        out += "\x21\xF9\x04\x01";
        put16(out, 0);
        out += static_cast<char>(gif.transparent);
        out += '\0';
    }
    if (gif.image) {
        out += '\x2C';
        put16(out, 0);
        put16(out, 0);
        put16(out, gif.width);
        put16(out, gif.height);
        int image_packed = gif.interlaced ? 0x40 : 0;
        if (!gif.local_table.empty()) image_packed |= 0x80 | table_size_field(gif.local_table.size());
        out += static_cast<char>(image_packed);
        if (!gif.local_table.empty()) put_table(out, gif.local_table);
        std::vector<std::uint8_t> stream;
        std::vector<int> order;
        if (gif.interlaced) {
            const int starts[] = {0, 4, 2, 1};
            const int steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int row = starts[pass]; row < gif.height; row += steps[pass]) order.push_back(row);
            }
        } else {
            for (int row = 0; row < gif.height; ++row) order.push_back(row);
        }
        for (int row : order) {
            for (int x = 0; x < gif.width; ++x) stream.push_back(gif.pixels[row * gif.width + x]);
        }
        out += static_cast<char>(LZW_MIN_CODE_SIZE);
        out += lzw_blocks(stream);
    }
    out += '\x3B';
    return out;
}

// A 6 x 10 picture: a letter F of colour 1 on colour 0, with a bar of
// colour 2 along the bottom row and one pixel of colour 3 at the top
// right, so that a flip, a mirror, an R/B swap or a lost row shows.
const std::vector<Rgb> COLORS = {{0x00, 0x00, 0xC0}, {0xE0, 0x10, 0x00}, {0x20, 0xA0, 0x30}, {0xFF, 0xFF, 0x01}};
const char* const PICTURE[] = {
    "111113", "100000", "100000", "111100", "100000",
    "100000", "100000", "100000", "000000", "222222",
};
constexpr int PICTURE_WIDTH = 6;
constexpr int PICTURE_HEIGHT = 10;

GifPicture picture()
{
    GifPicture gif;
    gif.width = PICTURE_WIDTH;
    gif.height = PICTURE_HEIGHT;
    for (const char* row : PICTURE) {
        for (int x = 0; x < PICTURE_WIDTH; ++x) gif.pixels.push_back(static_cast<std::uint8_t>(row[x] - '0'));
    }
    return gif;
}

// The TGA file of a picture of the table COLORS: the chain's header, then
// the rows from the bottom up, each pixel blue, green, red.
std::string tga_of(const GifPicture& gif)
{
    std::string out = tga_header_bytes(raster_make_header(gif.width, gif.height));
    for (int row = gif.height - 1; row >= 0; --row) {
        for (int x = 0; x < gif.width; ++x) {
            const Rgb& color = COLORS[gif.pixels[static_cast<std::size_t>(row * gif.width + x)]];
            out += static_cast<char>(color[2]);
            out += static_cast<char>(color[1]);
            out += static_cast<char>(color[0]);
        }
    }
    return out;
}

struct ConvertCase {
    const char* name;
    bool global;
    bool local;
    bool interlaced;
    int transparent;
};

const ConvertCase CONVERT_CASES[] = {
    {"GlobalTable", true, false, false, -1},
    {"Interlaced", true, false, true, -1},
    {"LocalTableOnly", false, true, false, -1},
    // The local table wins over a global one of other colours.
    {"LocalTableOverGlobal", true, true, true, -1},
    {"TransparencyIgnored", true, false, false, 1},
};

void PrintTo(const ConvertCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnpalConvert : public testing::TestWithParam<ConvertCase> {};

TEST_P(UnpalConvert, WritesTheBottomRowFirst)
{
    const ConvertCase& c = GetParam();
    GifPicture gif = picture();
    if (c.global) gif.global_table = c.local ? std::vector<Rgb>(4, Rgb{0x55, 0x66, 0x77}) : COLORS;
    if (c.local) gif.local_table = COLORS;
    gif.interlaced = c.interlaced;
    gif.transparent = c.transparent;
    TempDir dir;
    dir.write("texture.gif", gif_encode(gif));
    ProgramRun run = run_program(UNPAL_PATH, {"texture.gif", "txt.tga"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(dir.exists("txt.tga"));
    EXPECT_TRUE(dir.read("txt.tga") == tga_of(picture())) << "the raster differs from the picture";
}

INSTANTIATE_TEST_SUITE_P(Gifs, UnpalConvert, testing::ValuesIn(CONVERT_CASES),
                         [](const testing::TestParamInfo<ConvertCase>& info) { return info.param.name; });

// An odd width gives TGA rows of 3 * 7 = 21 bytes: nothing pads them.
TEST(UnpalSizes, OddWidthAndInputNameInOtherCase)
{
    GifPicture gif;
    gif.width = 7;
    gif.height = 1;
    gif.global_table = COLORS;
    gif.pixels = {0, 1, 2, 3, 0, 1, 2};
    TempDir dir;
    dir.write("TEXTURE.GIF", gif_encode(gif));
    ProgramRun run = run_program(UNPAL_PATH, {"texture.gif", "txt.tga"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string tga = dir.read("txt.tga");
    ASSERT_EQ(tga.size(), static_cast<std::size_t>(TGA_HEADER_SIZE + 21));
    EXPECT_EQ(tga.substr(TGA_HEADER_SIZE, 6), std::string("\xC0\x00\x00\x00\x10\xE0", 6));
}

// ---------------------------------------------------------------------------
// Threads: a picture of 700 x 500 pixels of every colour in no order, a
// clear code every 200 pixels: some 350 thousand codes, decoded in parts on
// worker threads.

constexpr int NOISE_WIDTH = 700;
constexpr int NOISE_HEIGHT = 500;

GifPicture noise_picture()
{
    GifPicture gif;
    gif.width = NOISE_WIDTH;
    gif.height = NOISE_HEIGHT;
    gif.global_table = COLORS;
    std::uint32_t state = 12345;
    for (int k = 0; k < NOISE_WIDTH * NOISE_HEIGHT; ++k) {
        state = state * 1103515245u + 12345u;
        gif.pixels.push_back(static_cast<std::uint8_t>((state >> 16) % COLORS.size()));
    }
    return gif;
}

struct ThreadCase {
    const char* name;
    bool interlaced;
    int damage;  // 0 none, 1 cut short at four fifths, 2 codes beyond the table there
    int exit_code;
    std::string err;
};

void PrintTo(const ThreadCase& c, std::ostream* os)
{
    *os << c.name;
}

const ThreadCase THREAD_CASES[] = {
    {"Plain", false, 0, 0, ""},
    {"Interlaced", true, 0, 0, ""},
    {"CutShortLate", false, 1, 5, "Cannot decode \"in.gif\": in the image data: Failed to read from given file.\n"},
    // 9-bit codes of all ones: above the 458 codes a segment defines.
    {"CodesBeyondTableLate", false, 2, 5, "Cannot decode \"in.gif\": in the image data: Image is defective, decoding aborted.\n"},
};

class UnpalThreads : public testing::TestWithParam<ThreadCase> {};

// At every thread count the raster of the picture, or for damaged data
// the failure of one thread (the decoder's own way) and no output.
TEST_P(UnpalThreads, SameResultAtEveryThreadCount)
{
    const ThreadCase& c = GetParam();
    GifPicture gif = noise_picture();
    gif.interlaced = c.interlaced;
    std::string bytes = gif_encode(gif);
    const std::size_t late = bytes.size() * 4 / 5;
    if (c.damage == 1) bytes.resize(late);
    if (c.damage == 2) bytes.replace(late, 4, "\xFF\xFF\xFF\xFF");
    TempDir dir;
    dir.write("in.gif", bytes);
    for (const char* threads : {"1", "2", "3", "8"}) {
        const ProgramRun run = run_program(UNPAL_PATH, {"in.gif", "out.tga"}, dir, {{"SCENERY_THREADS", threads}});
        EXPECT_EQ(run.exit_code, c.exit_code) << threads << " threads";
        EXPECT_EQ(run.err, c.err) << threads << " threads";
        if (c.exit_code != 0) {
            EXPECT_EQ(dir.names(), std::vector<std::string>{"in.gif"}) << threads << " threads";
            continue;
        }
        EXPECT_TRUE(dir.read("out.tga") == tga_of(noise_picture())) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Gifs, UnpalThreads, testing::ValuesIn(THREAD_CASES),
                         [](const testing::TestParamInfo<ThreadCase>& info) { return info.param.name; });

std::string picture_gif()
{
    GifPicture gif = picture();
    gif.global_table = COLORS;
    return gif_encode(gif);
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // written as "in.gif" when not empty
    int exit_code;
    std::string err;
};

std::string truncated_picture()
{
    GifPicture gif = picture();
    gif.global_table = COLORS;
    std::string whole = gif_encode(gif);
    return whole.substr(0, whole.size() - 20);
}

std::string gif_without(bool tables, bool image)
{
    GifPicture gif = picture();
    if (tables) gif.global_table = COLORS;
    gif.image = image;
    return gif_encode(gif);
}

// One case per exit code, in the order of unpal's checks (not enough
// memory cannot be brought about here).
const FailureCase FAILURE_CASES[] = {
    {"Usage", {"in.gif"}, "", 10, ""},
    {"MissingInput", {"none.gif", "out.tga"}, "", 1, "Cannot open input file \"none.gif\".\n"},
    {"NotAGif", {"in.gif", "out.tga"}, "P6 this is no GIF", 2,
     "\"in.gif\" is not a GIF file: Data is not in GIF format.\n"},
    {"NoImage", {"in.gif", "out.tga"}, gif_without(true, false), 3, "\"in.gif\" holds no image.\n"},
    {"NoColorTable", {"in.gif", "out.tga"}, gif_without(false, true), 4,
     "The first image of \"in.gif\" has no colour table.\n"},
    {"Truncated", {"in.gif", "out.tga"}, truncated_picture(), 5,
     "Cannot decode \"in.gif\": in the image data: Failed to read from given file.\n"},
    {"OutputFolderMissing", {"in.gif", "no/out.tga"}, gif_without(true, true), 7,
     "Cannot open output file \"no/out.tga\".\n"},
    {"OutputDeviceFull", {"in.gif", "/dev/full"}, gif_without(true, true), 8,
     "Cannot write output file \"/dev/full\".\n"},
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnpalFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(UnpalFailure, ReportsAndWritesNothing)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    if (!c.input.empty()) dir.write("in.gif", c.input);
    ProgramRun run = run_program(UNPAL_PATH, c.args, dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, "");
    if (c.exit_code == 10) EXPECT_NE(run.err.find("Usage: unpal input.gif output.tga\n"), std::string::npos);
    else EXPECT_EQ(run.err, c.err);
    std::vector<std::string> left = c.input.empty() ? std::vector<std::string>{} : std::vector<std::string>{"in.gif"};
    EXPECT_EQ(dir.names(), left);
}

INSTANTIATE_TEST_SUITE_P(Gifs, UnpalFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Bombs: a small file that claims, or really holds, a huge image.

// A GIF of one colour whose LZW codes each stand for one pixel more than
// the one before (every code is the one being defined), with a clear code
// whenever the table is full: a few bytes per thousand pixels.  The code
// width follows the decoder's count of codes read.
std::string one_color_gif(int width, int height)
{
    GifPicture gif;
    gif.width = width;
    gif.height = height;
    gif.global_table = COLORS;
    gif.image = false;
    std::string out = gif_encode(gif);
    out.pop_back();  // the trailer
    out += '\x2C';
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out += '\0';
    out += static_cast<char>(LZW_MIN_CODE_SIZE);

    std::string bytes;
    std::uint64_t bits = 0;
    int count = 0;
    int code_bits = LZW_CODE_BITS;
    int running_code = LZW_END + 1;
    int max_code = 1 << code_bits;
    auto put_code = [&](int code) {
        bits |= static_cast<std::uint64_t>(code) << count;
        count += code_bits;
        while (count >= 8) {
            bytes += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
        if (running_code < 4097 && ++running_code > max_code && code_bits < 12) {
            max_code <<= 1;
            ++code_bits;
        }
    };
    auto clear = [&] {
        put_code(LZW_CLEAR);
        code_bits = LZW_CODE_BITS;
        running_code = LZW_END + 1;
        max_code = 1 << code_bits;
    };
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    std::int64_t sent = 0;
    while (sent < pixels) {
        clear();
        put_code(0);
        sent += 1;
        for (int code = LZW_END + 1, length = 2; code <= 4095 && sent < pixels; ++code, ++length) {
            put_code(code);
            sent += length;
        }
    }
    put_code(LZW_END);
    if (count > 0) bytes += static_cast<char>(bits & 0xFF);
    for (std::size_t start = 0; start < bytes.size(); start += 255) {
        const std::string block = bytes.substr(start, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    return out + '\0' + '\x3B';
}

// The first image's size as the descriptor says, the data of the 6 x 10
// picture after it: nothing of it is decoded.
std::string claimed_size_gif(int width, int height)
{
    GifPicture gif = picture();
    gif.global_table = COLORS;
    std::string out = gif_encode(gif);
    const std::size_t descriptor = out.find('\x2C');
    out[descriptor + 5] = static_cast<char>(width & 0xFF);
    out[descriptor + 6] = static_cast<char>(width >> 8);
    out[descriptor + 7] = static_cast<char>(height & 0xFF);
    out[descriptor + 8] = static_cast<char>(height >> 8);
    return out;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitized program reserves far more address space than the limit below.
constexpr bool MEMORY_LIMIT_WORKS = false;
#else
constexpr bool MEMORY_LIMIT_WORKS = true;
#endif

#ifdef LIMITED_PATH
// 64 MiB of address space: the program and a few rows, not a raster of
// millions of pixels.
const std::string MEMORY_LIMIT = "67108864";

struct BombCase {
    const char* name;
    std::string gif;
    EnvChanges env;
    int exit_code;
    std::string err;
    std::int64_t pixels;  // of the raster written, -1 for none
};

void PrintTo(const BombCase& c, std::ostream* os)
{
    *os << c.name;
}

const BombCase BOMB_CASES[] = {
    // 20000 x 20000 in a file of 3 KB, and the largest size a GIF can say:
    // refused from the descriptor, before anything is allocated or written.
    {"TwentyThousandSquared", one_color_gif(20000, 20000), {}, 9,
     "Refusing a raster of 20000 x 20000 pixels: more than 268435456 pixels (SCENERY_MAX_PIXELS raises the "
     "limit).\n",
     -1},
    {"LargestSizeClaimed", claimed_size_gif(65535, 65535), {}, 9,
     "Refusing a raster of 65535 x 65535 pixels: more than 268435456 pixels (SCENERY_MAX_PIXELS raises the "
     "limit).\n",
     -1},
    {"LimitLowered", picture_gif(), {{"SCENERY_MAX_PIXELS", "59"}}, 9,
     "Refusing a raster of 6 x 10 pixels: more than 59 pixels (SCENERY_MAX_PIXELS raises the limit).\n", -1},
    // 25 million pixels (75 MB of raster) decode in the memory of a few rows.
    {"DecodedInFewRows", one_color_gif(5000, 5000), {}, 0, "", 5000 * 5000},
};

class UnpalBomb : public testing::TestWithParam<BombCase> {};

TEST_P(UnpalBomb, RefusedOrDecodedInLittleMemory)
{
    const BombCase& c = GetParam();
    // Under a sanitizer the refusals run without the limit; the decoding
    // cannot show its memory there.
    if (!MEMORY_LIMIT_WORKS && c.pixels >= 0) GTEST_SKIP() << "no address-space limit under a sanitizer";
    TempDir dir;
    dir.write("in.gif", c.gif);
    const ProgramRun run =
        MEMORY_LIMIT_WORKS ? run_program(LIMITED_PATH, {"0", MEMORY_LIMIT, UNPAL_PATH, "in.gif", "out.tga"}, dir, c.env)
                           : run_program(UNPAL_PATH, {"in.gif", "out.tga"}, dir, c.env);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.err);
    if (c.pixels < 0) {
        EXPECT_EQ(dir.names(), std::vector<std::string>{"in.gif"});
        return;
    }
    const std::string tga = dir.read("out.tga");
    ASSERT_EQ(tga.size(), static_cast<std::size_t>(TGA_HEADER_SIZE + 3 * c.pixels));
    // Colour 0 of the table, blue, green, red, in every pixel.
    const std::string pixel = {static_cast<char>(COLORS[0][2]), static_cast<char>(COLORS[0][1]),
                               static_cast<char>(COLORS[0][0])};
    for (std::size_t at = TGA_HEADER_SIZE; at < tga.size(); at += 3) {
        if (tga.compare(at, 3, pixel) != 0) {
            ADD_FAILURE() << "pixel byte " << at - TGA_HEADER_SIZE << " differs";
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gifs, UnpalBomb, testing::ValuesIn(BOMB_CASES),
                         [](const testing::TestParamInfo<BombCase>& info) { return info.param.name; });
#endif  // LIMITED_PATH

}  // namespace
