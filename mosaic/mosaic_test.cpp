// mosaic_test.cpp -- the operator text.
#include "mosaic.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MosaicOperator, WordsAndRefusals)
{
    BlendRule rule = {BLEND_ADD, 0.0, 0.0};
    ASSERT_EQ(mosaic_operator_parse("+ 0.6\t0.4", rule), 1);
    EXPECT_EQ(rule.op, BLEND_ADD);
    EXPECT_EQ(rule.factor1, 0.6);
    EXPECT_EQ(rule.factor2, 0.4);
    // Blanks around the words are allowed, and zero is a valid factor.
    ASSERT_EQ(mosaic_operator_parse("  * 0 0 ", rule), 1);
    EXPECT_EQ(rule.op, BLEND_MULTIPLY);
    // "/ 1 2" has two good factors, so its operator alone refuses it; the last two texts miss by
    // one factor each way.
    for (const char* bad : {"", "-", "/ 1 2", "+ 1", "+ 1 2 3"}) {
        EXPECT_EQ(mosaic_operator_parse(bad, rule), 0) << bad;
    }
}

}  // namespace
