// unpal_test.cpp -- the interlaced row order and the colour lookup.
#include "unpal.h"

#include <gtest/gtest.h>

#include <ostream>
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

}  // namespace
