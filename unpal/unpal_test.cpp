// unpal_test.cpp -- the interlaced row order and the colour lookup.
#include "unpal.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct InterlaceCase {
    const char* name;
    std::int32_t height;
    std::vector<std::int32_t> rows;  // the image row of each arriving row
};

// Worked out by hand from the four passes: rows 0, 8, 16, ...; then 4, 12,
// ...; then 2, 6, 10, ...; then 1, 3, 5, ...
const InterlaceCase INTERLACE_CASES[] = {
    {"OneRow", 1, {0}},
    {"TwoRows", 2, {0, 1}},
    {"ThreeRows", 3, {0, 2, 1}},
    {"FiveRows", 5, {0, 4, 2, 1, 3}},
    {"TenRows", 10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    {"SeventeenRows", 17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
};

void PrintTo(const InterlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class InterlacedRow : public testing::TestWithParam<InterlaceCase> {};

TEST_P(InterlacedRow, FollowsTheFourPasses)
{
    const InterlaceCase& c = GetParam();
    std::vector<std::int32_t> rows;
    for (std::int32_t arrival = 0; arrival < c.height; ++arrival) rows.push_back(interlaced_row(arrival, c.height));
    EXPECT_EQ(rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(Heights, InterlacedRow, testing::ValuesIn(INTERLACE_CASES),
                         [](const testing::TestParamInfo<InterlaceCase>& info) { return info.param.name; });

TEST(PixelFromIndex, BlueGreenRedAndBlackBeyondTheTable)
{
    const GifColor colors[] = {{0x10, 0x20, 0x30}, {0xFF, 0x00, 0x01}};
    unsigned char pixel[TGA_BYTES_PER_PIXEL] = {9, 9, 9};
    pixel_from_index(colors, 2, 1, pixel);
    EXPECT_EQ(pixel[0], 0x01);  // blue first, as TGA stores it
    EXPECT_EQ(pixel[1], 0x00);
    EXPECT_EQ(pixel[2], 0xFF);
    pixel_from_index(colors, 2, 0, pixel);
    EXPECT_EQ(pixel[0], 0x30);
    EXPECT_EQ(pixel[2], 0x10);
    pixel_from_index(colors, 2, 2, pixel);
    EXPECT_EQ(pixel[0] | pixel[1] | pixel[2], 0);
}

// A GIF that claims the largest image a GIF can hold, 65535 x 65535, with
// a two-colour table and data for two pixels only (clear, 0, 1 in 3-bit
// codes): 36 bytes.
std::string claimed_bomb()
{
    const unsigned char bytes[] = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0,
                                   0x10, 0x20, 0x30, 0x40, 0x50, 0x60,
                                   0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                                   2, 2, 0x44, 0x00, 0, 0x3B};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The size is refused before anything is allocated; with the limit raised,
// the image is decoded as it is written, so the reader allocates nothing of
// the image's size, and the data that runs out is the failure.  Neither run
// leaves an output.
TEST(UnpalMain, ClaimedHugeImageAllocatesNothingOfItsSize)
{
    TempDir dir;
    dir.write("bomb.gif", claimed_bomb());
    const std::string input = dir.path("bomb.gif");
    const std::string output = dir.path("out.tga");
    std::vector<char*> args = {const_cast<char*>("unpal"), const_cast<char*>(input.c_str()),
                               const_cast<char*>(output.c_str())};
    EXPECT_EQ(unpal_main(3, args.data()), UNPAL_TOO_LARGE);
    EXPECT_FALSE(dir.exists("out.tga"));
    variable_set(PIXEL_LIMIT_VARIABLE, "4294967296");
    const int code = unpal_main(3, args.data());
    variable_set(PIXEL_LIMIT_VARIABLE, nullptr);
    EXPECT_EQ(code, UNPAL_BROKEN_IMAGE);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"bomb.gif"});
}

}  // namespace
