// mosaic_test.cpp -- the row walk of an input and the operator text.
#include "mosaic.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A 2 x ROWS raster whose every pixel byte is its stored row number.
std::string numbered_raster(int rows, bool top_first)
{
    TGAFILEHEADER header = raster_make_header(2, rows);
    if (top_first) header.image_descriptor |= TGA_TOP_FIRST;
    unsigned char bytes[TGA_HEADER_SIZE];
    tga_header_encode(header, bytes);
    std::string file(reinterpret_cast<const char*>(bytes), TGA_HEADER_SIZE);
    for (int row = 0; row < rows; ++row) file += std::string(6, static_cast<char>(row));
    return file;
}

// The walk gives the picture's rows from the bottom, whichever way they are
// stored, and across buffer refills of one row and of several.
TEST(MosaicRowNext, BottomUpWhateverTheStorage)
{
    TempDir dir;
    for (bool top_first : {false, true}) {
        for (std::size_t buffer_rows : {1u, 3u, 64u}) {
            SCOPED_TRACE(std::string(top_first ? "top first" : "bottom first") + ", buffer " +
                         std::to_string(buffer_rows));
            const int rows = 7;
            dir.write("in.tga", numbered_raster(rows, top_first));
            MosaicInput input;
            input.path = dir.path("in.tga");
            ASSERT_EQ(mosaic_input_open(input), 1);
            input.buffer.reserve(buffer_rows * input.row_bytes);
            for (int picture_row = 0; picture_row < rows; ++picture_row) {
                const unsigned char* row = mosaic_row_next(input);
                ASSERT_NE(row, nullptr);
                EXPECT_EQ(row[0], top_first ? rows - 1 - picture_row : picture_row);
            }
        }
    }
}

TEST(MosaicOperator, WordsAndRefusals)
{
    BlendRule rule = {BLEND_ADD, 0.0, 0.0};
    ASSERT_EQ(mosaic_operator_parse("+ 0.6\t0.4", rule), 1);
    EXPECT_EQ(rule.op, BLEND_ADD);
    EXPECT_EQ(rule.factor1, 0.6);
    EXPECT_EQ(rule.factor2, 0.4);
    ASSERT_EQ(mosaic_operator_parse("  * 0 0 ", rule), 1);
    EXPECT_EQ(rule.op, BLEND_MULTIPLY);
    for (const char* bad : {"", "-", "/ 1 2", "+ 1", "+ 1 2 3"}) {
        EXPECT_EQ(mosaic_operator_parse(bad, rule), 0) << bad;
    }
}

}  // namespace
