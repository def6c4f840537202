// Tests of the byte merge: merge_byte on worked examples, and the table
// path against merge_byte for every pair of bytes.
#include "blend.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// In BLEND_ADD, INF as a factor gives infinity for a nonzero byte, but not-a-number for a zero
// byte, since 0 * infinity has no value.
constexpr double INF = std::numeric_limits<double>::infinity();
// It fails every ordered comparison, so limiting by comparisons alone could let it through; the
// cases pin its result to 0.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// One worked example. The inputs are ints for readable tables but are cast to unsigned char in the
// test, so they must stay within 0..255 or they would wrap.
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

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MergeCase; without it a failure would show the struct's raw bytes.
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
                             // GoogleTest requires these names to be unique within the suite and
                             // made of letters, digits and underscores, so a new case's name must
                             // be too.
                             return std::string(info.param.name);
                         });

struct RuleCase {
    const char* name;
    BlendRule rule;
    MergeKernel kernel;  // the kernel merge_kernel_choose should pick
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// The choice is made from the finished table, not from the factors. TinyProductFactors therefore
// still gets MERGE_PRODUCT: adding 1e-300 changes no byte. NearlyHalfSum needs the table: for 3
// and 4 it gives 1.5 + 1.9999996 + 0.5 = 3.9999996, truncated to 3, where the true average rounds
// up to 4.
const RuleCase RULE_CASES[] = {
    {"DefaultProduct", {BLEND_MULTIPLY, 0, 0}, MERGE_PRODUCT},
    {"HalfSum", {BLEND_ADD, 0.5, 0.5}, MERGE_AVERAGE},
    {"NearlyHalfSum", {BLEND_ADD, 0.5, 0.4999999}, MERGE_BY_TABLE},
    {"Difference", {BLEND_ADD, 1, -1}, MERGE_BY_TABLE},
    {"FractionalProduct", {BLEND_MULTIPLY, 0.3, -7.25}, MERGE_BY_TABLE},
    {"SumWithNotANumber", {BLEND_ADD, INF, 0}, MERGE_BY_TABLE},
    {"ProductWithNotANumber", {BLEND_MULTIPLY, -INF, INF}, MERGE_BY_TABLE},
    {"HugeFactors", {BLEND_MULTIPLY, 1e300, -1e300}, MERGE_BY_TABLE},
    {"TinyFactors", {BLEND_ADD, 1e-300, 5e-324}, MERGE_BY_TABLE},
    {"TinyProductFactors", {BLEND_MULTIPLY, 1e-300, 0}, MERGE_PRODUCT},
};

class MergeTable : public testing::TestWithParam<RuleCase> {};

// merge_block must give merge_byte's byte for every pair, by the chosen
// kernel and by the table alike; each pair sits at its own position, and
// the block is not a multiple of any vector or run length.
TEST_P(MergeTable, GivesMergeByteForEveryPair)
{
    const RuleCase& c = GetParam();
    const std::size_t count = MERGE_TABLE_SIZE + 37;
    std::vector<unsigned char> x1(count), x2(count), out(count);
    // The low byte of the position is x1 and the next one x2, so position 515 (2 * 256 + 3) holds
    // x1 3 and x2 2. Past 65535 the mask starts the pairs again.
    for (std::size_t i = 0; i < count; ++i) {
        x1[i] = static_cast<unsigned char>(i & 0xFF);
        x2[i] = static_cast<unsigned char>((i >> 8) & 0xFF);
    }
    const std::vector<unsigned char> table = merge_table_build(c.rule);
    const MergeKernel chosen = merge_kernel_choose(table);
    // An EXPECT rather than an ASSERT, so that a wrong choice is reported and the bytes of that
    // kernel are still compared.
    EXPECT_EQ(chosen, c.kernel);
    // Where the choice is already MERGE_BY_TABLE, the same kernel simply runs twice.
    for (MergeKernel kernel : {chosen, MERGE_BY_TABLE}) {
        merge_block(kernel, table, x1.data(), x2.data(), out.data(), count);
        int mismatches = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // The count goes up only for a differing byte, because && stops at the first false
            // operand. The first five are reported one by one, and the total appears in the check
            // after the loop.
            if (out[i] != merge_byte(c.rule, x1[i], x2[i]) && ++mismatches <= 5) {
                // The casts to int print the bytes as numbers; an unsigned char would be streamed
                // as a character.
                ADD_FAILURE() << "kernel " << kernel << " x1 " << int(x1[i]) << " x2 "
                              << int(x2[i]);
            }
        }
        EXPECT_EQ(mismatches, 0) << "kernel " << kernel;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, MergeTable, testing::ValuesIn(RULE_CASES),
                         [](const testing::TestParamInfo<RuleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(OperatorParse, TakesOnlyTheWholeSingleCharacter)
{
    // Starting from BLEND_ADD makes the order below matter: "*" must change the value and "+" must
    // change it back, so neither check can pass on a value left untouched.
    BlendOperator op = BLEND_ADD;
    EXPECT_EQ(operator_parse("*", op), 1);
    EXPECT_EQ(op, BLEND_MULTIPLY);
    EXPECT_EQ(operator_parse("+", op), 1);
    EXPECT_EQ(op, BLEND_ADD);
    // Several of these begin with a valid operator, which catches a parser that looks no further
    // than the first character.
    for (const char* text : {"x", "++", "+ ", " +", "", "*+", "-"}) {
        EXPECT_EQ(operator_parse(text, op), 0) << '"' << text << '"';
    }
}

}  // namespace
