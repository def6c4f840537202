// Tests of the raster library, on small asymmetric rasters whose flips,
// channel swaps and row padding would all show.
#include "raster.h"

#include "harness.h"
#include "platform.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// A header as raw bytes: the fields at their offsets, low byte first.
Bytes header_bytes(int width, int height, int color_map_type = 0, int image_type = 2,
                   int pixel_depth = 24, int descriptor = 0)
{
    // Value-initialised, so the fields with no parameter here, id_length and the origins among
    // them, stay 0. The casts keep the low 8 or 16 bits; 65535 is the largest size that survives.
    TGAFILEHEADER h = {};
    h.color_map_type = static_cast<std::uint8_t>(color_map_type);
    h.image_type = static_cast<std::uint8_t>(image_type);
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    h.pixel_depth = static_cast<std::uint8_t>(pixel_depth);
    h.image_descriptor = static_cast<std::uint8_t>(descriptor);
    return tga_header_bytes(h);
}

// A header with an ID field: id_length set, the field after the 18 bytes.
Bytes id_field(Bytes header, const Bytes& field)
{
    // Byte 0 is id_length, a single byte, so field can hold at most 255 bytes. "IDFIELD" sets it
    // to 7. The header is a copy, so the caller's own stays as it was.
    header[0] = static_cast<char>(field.size());
    return header + field;
}

// Pixel bytes 0, 1, 2, ... of a width x height raster, with no padding.
Bytes counting_pixels(int width, int height)
{
    Bytes p;
    // Below 256 bytes each value equals its offset, so a misplaced byte names the place it came
    // from. 5 x 2 gives 0 to 29; larger rasters wrap round to 0.
    for (int i = 0; i < width * height * 3; ++i) p += static_cast<char>(i & 0xFF);
    return p;
}

TEST(RasterHeader, MadeHeaderHasTheChainsEighteenBytes)
{
    unsigned char bytes[TGA_HEADER_SIZE];
    tga_header_encode(raster_make_header(0x1234, 0x0506), bytes);
    // image type 2, colour map entry size 24, width 0x1234 and height 0x0506
    // low byte first, 24 bits per pixel, descriptor 0.
    const unsigned char expected[TGA_HEADER_SIZE] = {0, 0, 2, 0, 0, 0, 0, 24, 0, 0,
                                                     0, 0, 0x34, 0x12, 0x06, 0x05, 24, 0};
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(expected), 18),
              Bytes(reinterpret_cast<const char*>(bytes), 18));
}

TEST(RasterHeader, DecodeReadsEveryFieldLowByteFirst)
{
    // The multi-byte fields hold bytes that all differ, so a swapped pair or a shifted offset
    // changes at least one value below.
    const unsigned char bytes[TGA_HEADER_SIZE] = {1, 0, 2, 0x03, 0x04, 0x05, 0x06, 7, 0x08, 0x09,
                                                  0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 32, 0x20};
    TGAFILEHEADER h;
    tga_header_decode(bytes, h);
    EXPECT_EQ(h.id_length, 1);
    EXPECT_EQ(h.color_map_first_entry, 0x0403);
    EXPECT_EQ(h.color_map_length, 0x0605);
    EXPECT_EQ(h.color_map_entry_size, 7);
    EXPECT_EQ(h.x_origin, 0x0908);
    EXPECT_EQ(h.y_origin, 0x0B0A);
    EXPECT_EQ(h.width, 0x0D0C);
    EXPECT_EQ(h.height, 0x0F0E);
    EXPECT_EQ(h.pixel_depth, 32);
    EXPECT_EQ(h.image_descriptor, 0x20);
    unsigned char again[TGA_HEADER_SIZE];
    tga_header_encode(h, again);
    // Encoding again must give back all 18 bytes, which also covers color_map_type and image_type,
    // not compared singly above.
    EXPECT_EQ(0, std::memcmp(bytes, again, TGA_HEADER_SIZE));
}

TEST(RasterStride, RoundsThreeBytesPerPixelUpToFour)
{
    // ((3w - 1) / 4) * 4 + 4, worked out by hand.
    const int cases[][2] = {{0, 4}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {6, 20}, {65535, 196608}};
    // Width 5: 14 / 4 is 3, times 4 plus 4 is 16. Width 0 still gives 4, because -1 / 4 truncates
    // to 0.
    for (const auto& c : cases) EXPECT_EQ(raster_row_stride(c[0]), c[1]) << "width " << c[0];
}

// One file's whole contents and the result raster_read must return for it. The name becomes part
// of the test's name, so it must be unique and hold only letters and digits.
struct LoadCase {
    const char* name;
    Bytes file;
    int loads;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay in the one that
// holds LoadCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class RasterLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(RasterLoad, LoadsOrFailsAsTheHeaderAndLengthSay)
{
    TempDir dir;
    dir.write("in.tga", GetParam().file);
    RasterImage r;
    EXPECT_EQ(raster_read(dir.path("in.tga").c_str(), r), GetParam().loads);
}

// A 5 x 2 file needs 18 + 30 = 48 bytes, so OneByteShort has 47. IdFieldCutsTheRowsShort has 27,
// more than the 21 of a plain 1 x 1 file but less than the 28 its ID field calls for, so a length
// check that forgot the field would pass it.
const LoadCase load_cases[] = {
    {"OneByOne", header_bytes(1, 1) + "abc", 1},
    {"FiveByTwo", header_bytes(5, 2) + counting_pixels(5, 2), 1},
    {"ExtraBytesAfterPixels", header_bytes(5, 2) + counting_pixels(5, 2) + "tail", 1},
    {"OneByteShort", header_bytes(5, 2) + counting_pixels(5, 2).substr(1), 0},
    {"HeaderOnlyShort", header_bytes(5, 2).substr(0, 17), 0},
    {"Empty", "", 0},
    {"ColorMapped", header_bytes(1, 1, 1) + "abc", 0},
    {"RunLengthEncoded", header_bytes(1, 1, 0, 10) + "abc", 0},
    // Only 24-bit pixels are read: other depths would be cut into wrong bytes.
    {"PixelDepth32Refused", header_bytes(1, 1, 0, 2, 32) + "abcd", 0},
    {"PixelDepth16Refused", header_bytes(1, 1, 0, 2, 16) + "abc", 0},
    // The ID field counts toward the length the file must have.
    {"IdFieldCutsTheRowsShort", id_field(header_bytes(1, 1), "IDFIELD") + "ab", 0},
    {"IdFieldBeforeThePixels", id_field(header_bytes(1, 1), "IDFIELD") + "abc", 1},
    {"ZeroByZero", header_bytes(0, 0), 1},
    {"ZeroHeightFiveWide", header_bytes(5, 0), 0},
    {"ZeroWidthFiveHigh", header_bytes(0, 5), 1},
    // 65535 x 65535 promises 12.9 GB: refused from the file length alone.
    {"HugeHeaderTinyFile", header_bytes(65535, 65535) + Bytes(22, 'x'), 0},
};

INSTANTIATE_TEST_SUITE_P(Files, RasterLoad, testing::ValuesIn(load_cases),
                         [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(RasterLoad, MissingFileAndFolderFail)
{
    TempDir dir;
    RasterImage r;
    EXPECT_EQ(raster_read(dir.path("none.tga").c_str(), r), 0);
    // On Linux a folder can be opened for reading and only the read fails, so this takes another
    // path than the missing file.
    EXPECT_EQ(raster_read(dir.root().string().c_str(), r), 0);
    TGAFILEHEADER h;
    EXPECT_EQ(raster_read_header(dir.path("none.tga").c_str(), h), 0);
}

TEST(RasterLoad, RowsLandAtTheStrideAndPaddingStaysZero)
{
    TempDir dir;
    dir.write("in.tga", header_bytes(5, 2) + counting_pixels(5, 2));
    RasterImage r;
    ASSERT_EQ(raster_read(dir.path("in.tga").c_str(), r), 1);
    // A row of 5 pixels has 15 bytes and one of padding, so the two rows take 32 bytes in memory
    // against 30 in the file.
    EXPECT_EQ(r.row_stride, 16);
    ASSERT_EQ(r.pixels.size(), 32u);
    EXPECT_EQ(r.pixels[15], 0);  // padding of row 0
    EXPECT_EQ(r.pixels[16], 15); // row 1 starts with file pixel byte 15
    unsigned char px[3] = {9, 9, 9};
    raster_get_pixel(r, 4, 1, px);  // last pixel: bytes 27, 28, 29
    EXPECT_EQ(px[0], 27);
    EXPECT_EQ(px[2], 29);
}

TEST(RasterLoad, HeaderOnlyReadAcceptsMissingPixels)
{
    TempDir dir;
    // 18 bytes and no pixels, a file raster_read would refuse. The width 300 needs both of its
    // bytes.
    dir.write("in.tga", header_bytes(300, 200));
    TGAFILEHEADER h;
    ASSERT_EQ(raster_read_header(dir.path("in.tga").c_str(), h), 1);
    EXPECT_EQ(h.width, 300);
    EXPECT_EQ(h.height, 200);
}

TEST(RasterWrite, WriteThenReadGivesTheSameBytes)
{
    TempDir dir;
    // 6 x 5 with bit 5 set: it passes through unchanged.
    Bytes original = header_bytes(6, 5, 0, 2, 24, 0x20) + counting_pixels(6, 5);
    // With an ID field, the pixels are read after it, and the copy has none.
    Bytes with_id = original;
    // The length byte and the inserted text must agree: with 3 set and no "IDF", the first pixel
    // bytes would be skipped as the ID.
    with_id[0] = 3;
    with_id.insert(TGA_HEADER_SIZE, "IDF");
    for (const Bytes& file : {original, with_id}) {
        dir.write("in.tga", file);
        RasterImage r;
        ASSERT_EQ(raster_read(dir.path("in.tga").c_str(), r), 1);
        // 6 pixels are 18 bytes, padded to 20 in memory. The two padding bytes must not reach the
        // file, or the comparison with original fails.
        EXPECT_EQ(r.row_stride, 20);
        {
            FilePtr out = file_open(dir.path("out.tga").c_str(), "wb");
            ASSERT_TRUE(out);
            EXPECT_EQ(raster_write(r, out.get()), 1);
            // Closed before the file is read back, since bytes still in the stream's buffer would
            // be missing from it.
            EXPECT_EQ(file_close_output(out), 1);
        }
        EXPECT_EQ(dir.read("out.tga"), original);
    }
}

TEST(RasterPixels, OutsidePositionsAreLeftAlone)
{
    RasterImage r;
    ASSERT_EQ(raster_create(raster_make_header(2, 3), r), 1);
    EXPECT_EQ(std::vector<unsigned char>(r.pixels.begin(), r.pixels.end()), std::vector<unsigned char>(8 * 3, 0));
    const unsigned char red[3] = {0, 0, 255};
    // Each position is one step past an edge. With a stride of 8, (2, 0) would fall on row 0's
    // padding at byte 6, and (0, 3) on byte 24, just past the buffer.
    const int outside[][2] = {{2, 0}, {-1, 0}, {0, 3}, {0, -1}};
    for (const auto& p : outside) {
        raster_set_pixel(r, p[0], p[1], red);
        elevation_set(r, p[0], p[1], 77);
        unsigned char out[3] = {1, 2, 3};
        raster_get_pixel(r, p[0], p[1], out);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[2], 3);
    }
    // The whole buffer is compared, padding included, so a stray write between the rows shows too.
    EXPECT_EQ(std::vector<unsigned char>(r.pixels.begin(), r.pixels.end()), std::vector<unsigned char>(8 * 3, 0));
    raster_set_pixel(r, 1, 2, red);
    // Row 2 starts at 16, column 1 adds 3, and red is the last of the pixel's three bytes: offset
    // 21.
    EXPECT_EQ(r.pixels[2 * 8 + 3 + 2], 255);
    raster_free(r);
    EXPECT_TRUE(r.pixels.empty());
}

// A new raster is all zero also where its memory held another raster's
// pixels before, small (from the heap) or large (fresh pages).
TEST(RasterPixels, NewRasterIsZeroInReusedMemory)
{
    for (const int side : {5, 700}) {
        for (int round = 0; round < 3; ++round) {
            // Declared inside the loop, so that its memory is given back before the next round
            // asks for the same size.
            RasterImage r;
            ASSERT_EQ(raster_create(raster_make_header(side, side), r), 1);
            ASSERT_EQ(std::count(r.pixels.begin(), r.pixels.end(), 0),
                      static_cast<std::ptrdiff_t>(r.pixels.size()))
                << side << " x " << side << ", round " << round;
            // Leaves a non-zero mark in every byte, padding included, for the next round to find
            // if the memory comes back uncleared.
            std::fill(r.pixels.begin(), r.pixels.end(), 0xA5);
        }
    }
}

// stored and read_back differ where the value does not fit in 24 signed bits.
struct ElevationCase {
    const char* name;
    std::int32_t stored;
    unsigned char b0, b1, b2;
    std::int32_t read_back;
};

void PrintTo(const ElevationCase& c, std::ostream* os) { *os << c.name; }

class Elevation : public testing::TestWithParam<ElevationCase> {};

TEST_P(Elevation, StoresLowTwentyFourBitsLowByteFirst)
{
    RasterImage r;
    ASSERT_EQ(raster_create(raster_make_header(3, 2), r), 1);
    elevation_set(r, 2, 1, GetParam().stored);
    // Width 3 has a stride of 12, so pixel (2, 1) starts at 12 + 6 = 18. Reading the bytes
    // directly keeps an error shared by elevation_set and elevation_get from cancelling out.
    const unsigned char* px = r.pixels.data() + 1 * 12 + 6;
    EXPECT_EQ(px[0], GetParam().b0);
    EXPECT_EQ(px[1], GetParam().b1);
    EXPECT_EQ(px[2], GetParam().b2);
    EXPECT_EQ(elevation_get(r, 2, 1), GetParam().read_back);
    EXPECT_EQ(elevation_get(r, 0, 0), 0);
}

// Bit 23 is the sign when reading back: 1 << 23 is stored as 00 00 80 and returns as -8388608.
// -32767 is FF8001 in its low 24 bits, hence 01 80 FF.
const ElevationCase elevation_cases[] = {
    {"VoidIsFFFFFF", ELEVATION_VOID, 0xFF, 0xFF, 0xFF, -1},
    {"Hex123456", 0x123456, 0x56, 0x34, 0x12, 0x123456},
    {"LargestValue", (1 << 23) - 1, 0xFF, 0xFF, 0x7F, (1 << 23) - 1},
    {"TwoPow23WrapsNegative", 1 << 23, 0x00, 0x00, 0x80, -(1 << 23)},
    {"MinusVoidMark", -32767, 0x01, 0x80, 0xFF, -32767},
    {"Zero", 0, 0, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Values, Elevation, testing::ValuesIn(elevation_cases),
                         [](const testing::TestParamInfo<ElevationCase>& info) { return info.param.name; });

}  // namespace

TEST(RasterSizeLimit, DefaultSettingAndRefusedSettings)
{
    const char* saved = std::getenv(PIXEL_LIMIT_VARIABLE);
    // Copied at once, because changing the environment may invalidate the pointer getenv returned.
    // Afterwards saved only tells whether the variable was set.
    const std::string kept = saved ? saved : "";
    variable_set(PIXEL_LIMIT_VARIABLE, nullptr);
    EXPECT_EQ(raster_pixel_limit(), PIXEL_LIMIT_DEFAULT);
    EXPECT_TRUE(raster_size_allowed(16384, 16384));
    // 16384 x 16384 is 268435456 pixels and still allowed; one more row is over the default.
    EXPECT_FALSE(raster_size_allowed(16384, 16385));
    EXPECT_FALSE(raster_size_allowed(65535, 65535));
    EXPECT_TRUE(raster_size_allowed(0, 5));
    EXPECT_FALSE(raster_size_allowed(-1, 5));
    variable_set(PIXEL_LIMIT_VARIABLE, "5000000000");
    // 65535 x 65535 is 4294836225, beyond a signed 32-bit int, so the product and the limit both
    // need a wider type.
    EXPECT_TRUE(raster_size_allowed(65535, 65535));
    variable_set(PIXEL_LIMIT_VARIABLE, "100");
    // The limit itself is allowed: 100 pixels pass and 110 do not. The new setting takes effect
    // within the same process, so the limit cannot be cached at first use.
    EXPECT_TRUE(raster_size_allowed(10, 10));
    EXPECT_FALSE(raster_size_allowed(10, 11));
    for (const char* ignored : {"", "0", "-5", "12x", "lots"}) {
        variable_set(PIXEL_LIMIT_VARIABLE, ignored);
        EXPECT_EQ(raster_pixel_limit(), PIXEL_LIMIT_DEFAULT) << ignored;
    }
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this line and later
    // tests see the caller's setting.
    variable_set(PIXEL_LIMIT_VARIABLE, saved ? kept.c_str() : nullptr);
}
