// solvane_test.cpp -- the PNG picture's name beside the TGA picture's.
#include "solvane.h"

#include <gtest/gtest.h>

namespace {

TEST(PngName, TakesThePlaceOfTheTgaEnding)
{
    EXPECT_EQ(png_name("image000.tga"), "image000.png");
    EXPECT_EQ(png_name("pictures/IMAGE7.TGA"), "pictures/IMAGE7.png");
    EXPECT_EQ(png_name("frame.tga.bak"), "frame.tga.bak.png");
    EXPECT_EQ(png_name("tga"), "tga.png");
    EXPECT_EQ(png_name("still"), "still.png");
}

}  // namespace
