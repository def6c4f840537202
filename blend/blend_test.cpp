// Tests of the byte merge: merge_byte on worked examples, and the table
// path against merge_byte for every pair of bytes.
#include "blend.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

struct MergeCase {
    const char* name;
    BlendRule rule;
    int x1, x2;
    int expected;
};

// Expected values worked out by hand from x1 * f1 + x2 * f2 + 0.5 or
// (x1 + f1) * (x2 + f2) / 255 + 0.5, limited to 0..255 and truncated.
const MergeCase MERGE_CASES[] = {
    {"SumOfOnes", {BLEND_ADD, 1, 1}, 10, 20, 30},
    {"SumLimitedTo255", {BLEND_ADD, 1, 1}, 200, 100, 255},
    {"HalfAndHalfRoundsUp", {BLEND_ADD, 0.5, 0.5}, 3, 4, 4},        // 3.5 + 0.5 = 4.0
    {"HalfAndHalfExact", {BLEND_ADD, 0.5, 0.5}, 3, 3, 3},           // 3.0 + 0.5 = 3.5
    {"NegativeSumIsZero", {BLEND_ADD, -1, 1}, 10, 5, 0},            // -5 + 0.5
    {"JustBelowHalfIsZero", {BLEND_ADD, -0.5, 0}, 1, 0, 0},         // -0.5 + 0.5 = 0
    {"From254Point5Up", {BLEND_ADD, 1, 0.5}, 254, 1, 255},          // 254.5 + 0.5
    {"Below254Point5", {BLEND_ADD, 1, 0.49}, 254, 1, 254},          // 254.49 + 0.5
    {"FirstInputPassesThrough", {BLEND_ADD, 1, 0}, 77, 200, 77},
    {"ProductOfFull", {BLEND_MULTIPLY, 0, 0}, 255, 255, 255},       // 255.5 limited
    {"ProductOfHalves", {BLEND_MULTIPLY, 0, 0}, 128, 128, 64},      // 64.25 + 0.5
    {"ProductFullTimesHalf", {BLEND_MULTIPLY, 0, 0}, 255, 128, 128},  // 128.0 + 0.5
    {"ProductWithZero", {BLEND_MULTIPLY, 0, 0}, 0, 200, 0},
    {"ProductWithBiases", {BLEND_MULTIPLY, 10, -5}, 20, 20, 2},     // 30 * 15 / 255 = 1.76
    {"ProductNegativeIsZero", {BLEND_MULTIPLY, -100, 0}, 20, 200, 0},
    {"ZeroTimesInfinityIsZero", {BLEND_ADD, INF, 0}, 0, 5, 0},      // not a number
    {"InfinityIs255", {BLEND_ADD, INF, 0}, 1, 5, 255},
    {"MinusInfinityIsZero", {BLEND_ADD, -INF, 0}, 1, 5, 0},
    {"NotANumberFactorIsZero", {BLEND_MULTIPLY, NOT_A_NUMBER, 0}, 9, 9, 0},
    {"HugeProductIs255", {BLEND_MULTIPLY, 1e308, 1e308}, 1, 1, 255},  // overflows to infinity
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeByte : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeByte, GivesTheWorkedValue)
{
    const MergeCase& c = GetParam();
    EXPECT_EQ(merge_byte(c.rule, static_cast<unsigned char>(c.x1), static_cast<unsigned char>(c.x2)),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, MergeByte, testing::ValuesIn(MERGE_CASES),
                         [](const testing::TestParamInfo<MergeCase>& info) {
                             return std::string(info.param.name);
                         });

struct RuleCase {
    const char* name;
    BlendRule rule;
};

const RuleCase RULE_CASES[] = {
    {"DefaultProduct", {BLEND_MULTIPLY, 0, 0}},
    {"HalfSum", {BLEND_ADD, 0.5, 0.5}},
    {"Difference", {BLEND_ADD, 1, -1}},
    {"FractionalProduct", {BLEND_MULTIPLY, 0.3, -7.25}},
    {"SumWithNotANumber", {BLEND_ADD, INF, 0}},
    {"ProductWithNotANumber", {BLEND_MULTIPLY, -INF, INF}},
    {"HugeFactors", {BLEND_MULTIPLY, 1e300, -1e300}},
    {"TinyFactors", {BLEND_ADD, 1e-300, 5e-324}},
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class MergeTable : public testing::TestWithParam<RuleCase> {};

// The block merge must give merge_byte's byte for every pair, each pair at
// its own position so that a swapped index shows.
TEST_P(MergeTable, GivesMergeByteForEveryPair)
{
    const BlendRule& rule = GetParam().rule;
    std::vector<unsigned char> x1(MERGE_TABLE_SIZE), x2(MERGE_TABLE_SIZE), out(MERGE_TABLE_SIZE);
    for (std::size_t i = 0; i < MERGE_TABLE_SIZE; ++i) {
        x1[i] = static_cast<unsigned char>(i & 0xFF);
        x2[i] = static_cast<unsigned char>(i >> 8);
    }
    merge_block(merge_table_build(rule), x1.data(), x2.data(), out.data(), MERGE_TABLE_SIZE);
    int mismatches = 0;
    for (std::size_t i = 0; i < MERGE_TABLE_SIZE; ++i) {
        if (out[i] != merge_byte(rule, x1[i], x2[i])) {
            if (++mismatches <= 5) ADD_FAILURE() << "x1 " << int(x1[i]) << " x2 " << int(x2[i]);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Rules, MergeTable, testing::ValuesIn(RULE_CASES),
                         [](const testing::TestParamInfo<RuleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(OperatorParse, TakesOnlyTheWholeSingleCharacter)
{
    BlendOperator op = BLEND_ADD;
    EXPECT_EQ(operator_parse("*", op), 1);
    EXPECT_EQ(op, BLEND_MULTIPLY);
    EXPECT_EQ(operator_parse("+", op), 1);
    EXPECT_EQ(op, BLEND_ADD);
    for (const char* text : {"x", "++", "+ ", " +", "", "*+", "-"}) {
        EXPECT_EQ(operator_parse(text, op), 0) << '"' << text << '"';
    }
}

}  // namespace
