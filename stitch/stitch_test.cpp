// Tests of the row positions stitch seeks to.
#include "stitch.h"

#include <gtest/gtest.h>

namespace {

TEST(StitchRowPosition, CountsFromTheEndOfTheHeaderIn64Bits)
{
    EXPECT_EQ(stitch_row_position(0, 6), 18);
    EXPECT_EQ(stitch_row_position(4, 6), 42);  // 18 + 4 * 6
    // The last row of a 65535 x 65535 raster: 18 + 65534 * 196605, beyond
    // what 32 bits hold.
    EXPECT_EQ(stitch_row_position(65534, 65535 * 3), INT64_C(12884312088));
}

}  // namespace
