// relief_test.cpp -- the command line of relief.
#include "relief.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReliefSwitch, FourFormsExactly)
{
    for (const char* form : {"-r", "/r", "-R", "/R"}) EXPECT_EQ(relief_switch_given(form), 1) << form;
    // Near misses, such as a valid form with a trailing blank or a doubled letter, fail because
    // strcmp compares whole strings.
    for (const char* other : {"r", "/x", "/rr", "-r ", "", "--r", "/"}) {
        EXPECT_EQ(relief_switch_given(other), 0) << other;
    }
}

TEST(Rectifier, TwelveArguments)
{
    RasterImage raster{};
    // Only the header is filled: rectifier_arguments reads width and height, never the pixels.
    raster.header = raster_make_header(389, 475);
    // Eight different values, so two swapped coordinates would change the expected list.
    const CornerPoints corners{1, -2, 3, 4, 5, 6, 7, -8};
    const std::vector<std::string> expected = {"out.tga", "out.tga", "1", "-2", "3", "4",
                                               "5", "6", "7", "-8", "389", "475"};
    EXPECT_EQ(rectifier_arguments("out.tga", raster, corners), expected);
}

}  // namespace
