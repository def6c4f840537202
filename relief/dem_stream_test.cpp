// dem_stream_test.cpp -- the token readers of a profile over the blocks of a
// DEM, and the eight-byte scans.
#include "dem_stream.h"

#include "relief_test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------
// dem_read_number, read at every position around a block boundary.

struct NumberCase {
    const char* name;
    std::string text;
    std::vector<double> expected;  // then the end of the file
};

const NumberCase NUMBER_CASES[] = {
    {"Blanks", "   634   650", {634, 650}},
    {"TouchingVoidMarks", "-32767-32767", {-32767, -32767}},
    {"PlusIsPassedOver", "+5", {5}},
    {"Fraction", " 12.75", {12.75}},
    {"LonePoint", " . 7", {0, 7}},
    {"LoneMinus", " - 7", {0, 7}},
    {"LettersSeparate", "12abc34", {12, 34}},
    {"ExponentIsNotPartOfANumber", "1D+03", {1, 3}},
    {"LineEnds", "1\r\n2\n3", {1, 2, 3}},
    {"TwoPoints", "1.2.3", {1.2}},
    {"FifteenDigits", "123456789012345", {123456789012345.0}},
    {"SixteenDigits", "1234567890123456", {1234567890123456.0}},
    {"ZeroByteIsPassedOver", std::string("4\0" "5", 3), {4, 5}},
    // Where the eight bytes at a number's first blank end: inside the
    // blanks, at the sign, right after the digits, inside them.
    {"SevenBlanksThenMinus", "       -5 ", {-5}},
    {"DigitsFillEightBytes", "  123456 7", {123456, 7}},
    {"DigitsPastEightBytes", "     -1234567 ", {-1234567}},
    {"EightDigits", "12345678", {12345678}},
    {"NineDigits", " 123456789", {123456789}},
    {"Nothing", "   ", {}},
};

struct NumberRun {
    NumberCase number;
    std::size_t lead;  // blanks before the text
};

std::vector<NumberRun> number_runs()
{
    std::vector<NumberRun> runs;
    for (const NumberCase& c : NUMBER_CASES) {
        for (std::size_t lead : {0, 1015, 1018, 1020, 1022, 1023, 1024}) runs.push_back({c, lead});
    }
    return runs;
}

void PrintTo(const NumberRun& run, std::ostream* out)
{
    *out << run.number.name << " after " << run.lead << " blanks";
}

class NumberRead : public testing::TestWithParam<NumberRun> {
protected:
    TempDir dir;
};

TEST_P(NumberRead, AcrossBlockEnds)
{
    const NumberRun& run = GetParam();
    dir.write("n.dem", std::string(run.lead, ' ') + run.number.text);
    // The smallest block: every text meets a block end at one of the leads.
    DemStream stream;
    ASSERT_EQ(dem_stream_open(stream, dir.path("n.dem").c_str(), 1024), 1);
    for (double expected : run.number.expected) {
        double value = -1;
        ASSERT_EQ(dem_read_number(stream, value), 1);
        EXPECT_EQ(value, expected);
    }
    double value = 0;
    EXPECT_EQ(dem_read_number(stream, value), 0);
    EXPECT_EQ(dem_read_number(stream, value), 0);
}

INSTANTIATE_TEST_SUITE_P(DemReadNumber, NumberRead, testing::ValuesIn(number_runs()),
                         [](const testing::TestParamInfo<NumberRun>& info) {
                             return name_of(info.param.number.name) + "Lead" +
                                    std::to_string(info.param.lead);
                         });

TEST(DemReadNumber, LongTokenKeepsItsFirstCharacters)
{
    TempDir dir;
    // 1 and 299 zeros: the first 255 characters are 1e254; the rest of the
    // run is passed over, and the next number follows.
    dir.write("n.dem", "1" + std::string(299, '0') + " 8");
    for (std::size_t block : {DEM_BLOCK_SIZE, std::size_t{1024}}) {
        DemStream stream;
        ASSERT_EQ(dem_stream_open(stream, dir.path("n.dem").c_str(), block), 1);
        double value = 0;
        ASSERT_EQ(dem_read_number(stream, value), 1);
        EXPECT_EQ(value, 1e254);
        ASSERT_EQ(dem_read_number(stream, value), 1);
        EXPECT_EQ(value, 8);
    }
}

// The eight-byte scans against a byte-by-byte count over many texts.
TEST(BlockScan, EightByteFormsMatchByteByByte)
{
    const char* const endings[] = {" ", "x", ".", "-", "\n", ""};
    for (int length = 0; length <= 20; ++length) {
        for (const char* ending : endings) {
            const std::size_t blank_count = length + (std::strcmp(ending, " ") == 0 ? 1 : 0);
            std::string blanks = std::string(length, ' ') + ending + std::string(16, '\0');
            EXPECT_EQ(blank_run_length(blanks.data()), blank_count);

            std::string digits;
            std::uint64_t expected = 0;
            for (int i = 0; i < length; ++i) {
                const char digit = static_cast<char>('0' + (i * 7 + length) % 10);
                digits += digit;
                expected = expected * 10 + static_cast<std::uint64_t>(digit - '0');
            }
            digits += std::string(ending) + std::string(16, '\0');
            int count = -1;
            EXPECT_EQ(digit_run_scan(digits.data(), count), expected) << digits;
            EXPECT_EQ(count, length);
        }
    }
    // Bytes just outside the digits: "/" is below "0", ":" above "9", and a
    // byte with its high bit set.
    for (const char* text : {"12/", "12:", "12\xb0"}) {
        std::string padded = std::string(text) + std::string(16, '\0');
        int count = 0;
        EXPECT_EQ(digit_run_scan(padded.data(), count), 12u);
        EXPECT_EQ(count, 2);
    }
}

// ---------------------------------------------------------------------
// Real and integer tokens of a profile's start.

TEST(DemReadReal, GluedNumberEndsWhereItsNumberEnds)
{
    TempDir dir;
    // The maximum-elevation field fills its 24 characters and the first
    // elevation, a void mark, follows without a blank.
    dir.write("r.dem", "  3.100000000000000D+002  8.470000000000000D+003-32767   400");
    DemStream stream;
    ASSERT_EQ(dem_stream_open(stream, dir.path("r.dem").c_str()), 1);
    double value = 0;
    ASSERT_EQ(dem_read_real(stream, value), 1);
    EXPECT_EQ(value, 310);
    ASSERT_EQ(dem_read_real(stream, value), 1);
    EXPECT_EQ(value, 8470);
    ASSERT_EQ(dem_read_number(stream, value), 1);
    EXPECT_EQ(value, -32767);
    ASSERT_EQ(dem_read_number(stream, value), 1);
    EXPECT_EQ(value, 400);
}

struct RealTokenCase {
    const char* name;
    const char* text;
    std::vector<double> expected;  // real tokens, then the end of the file
};

const RealTokenCase REAL_TOKEN_CASES[] = {
    {"OneNumber", " 1.0D+003 ", {1000}},
    {"NumberAndLetters", "1.5abc 2", {1.5, 2}},
    {"Letters", "abc 2", {0, 2}},
    {"TouchingIntegers", "12-34", {12, -34}},
    {"ExponentWithoutDigits", "1.5D 2", {1.5, 2}},
};

// Cases print as their names.
void PrintTo(const RealTokenCase& c, std::ostream* out)
{
    *out << c.name;
}

class RealToken : public testing::TestWithParam<RealTokenCase> {};

TEST_P(RealToken, Reads)
{
    const RealTokenCase& c = GetParam();
    TempDir dir;
    dir.write("r.dem", c.text);
    DemStream stream;
    ASSERT_EQ(dem_stream_open(stream, dir.path("r.dem").c_str()), 1);
    for (double expected : c.expected) {
        double value = -1;
        ASSERT_EQ(dem_read_real(stream, value), 1);
        EXPECT_EQ(value, expected);
    }
    double value = 0;
    EXPECT_EQ(dem_read_real(stream, value), 0);
}

INSTANTIATE_TEST_SUITE_P(DemReadReal, RealToken, testing::ValuesIn(REAL_TOKEN_CASES),
                         [](const testing::TestParamInfo<RealTokenCase>& info) {
                             return name_of(info.param.name);
                         });

TEST(DemReadInteger, TokensAndFailures)
{
    TempDir dir;
    dir.write("i.dem", "  12 -7 99999999999 x");
    DemStream stream;
    ASSERT_EQ(dem_stream_open(stream, dir.path("i.dem").c_str()), 1);
    std::int32_t value = 0;
    ASSERT_EQ(dem_read_integer(stream, value), 1);
    EXPECT_EQ(value, 12);
    ASSERT_EQ(dem_read_integer(stream, value), 1);
    EXPECT_EQ(value, -7);
    ASSERT_EQ(dem_read_integer(stream, value), 1);
    EXPECT_EQ(value, std::numeric_limits<std::int32_t>::max());
    // No digits: the value stays and the letter is left for the next token.
    value = 42;
    ASSERT_EQ(dem_read_integer(stream, value), 1);
    EXPECT_EQ(value, 42);
    double real = 0;
    ASSERT_EQ(dem_read_real(stream, real), 1);
    EXPECT_EQ(dem_read_integer(stream, value), 0);
}

// ---------------------------------------------------------------------
// The fast scans against the one definition of the conversions: a number
// token reads as text_to_double gives its text, an integer token as
// text_to_long gives it, inside a block and across its end, one number at a
// time and in a run.

const char* const NUMBER_TEXTS[] = {
    "0",        "7",         "-5",          "634",          "-32767",          "-9999",
    "00012",    "-0",        "12.75",       "-0.5",         ".5",              "5.",
    "1.2.3",    "12345678",  "-123456789",  "4294967296",   "123456789012345", "-999999999999999",
    "1234567890123456",      "18446744073709551616",        "0.1000000000000000055511151231257827",
};

const char* const INTEGER_TEXTS[] = {
    "0",           "7",           "-5",          "+4",
    "00012",       "2147483647",  "2147483648",  "-2147483648",
    "-2147483649", "99999999999", "-99999999999", "18446744073709551616",
};

// The texts, each after lead blanks, one blank after each.
std::string texts_file(const char* const* texts, std::size_t count, std::size_t lead)
{
    std::string file(lead, ' ');
    for (std::size_t i = 0; i < count; ++i) file += std::string(texts[i]) + " ";
    return file;
}

// Collects what dem_numbers_read hands over.
struct ValueSink {
    std::vector<double> values;
    void whole(std::int64_t value) { values.push_back(static_cast<double>(value)); }
    void real(double value) { values.push_back(value); }
};

class Conversion : public testing::TestWithParam<std::size_t> {
protected:
    TempDir dir;
};

TEST_P(Conversion, NumbersAreTextToDouble)
{
    const std::size_t count = std::size(NUMBER_TEXTS);
    dir.write("n.dem", texts_file(NUMBER_TEXTS, count, GetParam()));
    DemStream one;
    ASSERT_EQ(dem_stream_open(one, dir.path("n.dem").c_str(), 1024), 1);
    DemStream run;
    ASSERT_EQ(dem_stream_open(run, dir.path("n.dem").c_str(), 1024), 1);
    ValueSink sink;
    bool file_ended = false;
    EXPECT_EQ(dem_numbers_read(run, static_cast<std::int64_t>(count), sink, file_ended),
              static_cast<std::int64_t>(count));
    EXPECT_FALSE(file_ended);
    ASSERT_EQ(sink.values.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        double value = -1;
        ASSERT_EQ(dem_read_number(one, value), 1);
        // "1.2.3" is one token whose text the conversion ends at its second point.
        EXPECT_EQ(value, text_to_double(NUMBER_TEXTS[i])) << NUMBER_TEXTS[i];
        EXPECT_EQ(sink.values[i], text_to_double(NUMBER_TEXTS[i])) << NUMBER_TEXTS[i];
    }
}

TEST_P(Conversion, IntegersAreTextToLong)
{
    const std::size_t count = std::size(INTEGER_TEXTS);
    dir.write("i.dem", texts_file(INTEGER_TEXTS, count, GetParam()));
    DemStream stream;
    ASSERT_EQ(dem_stream_open(stream, dir.path("i.dem").c_str(), 1024), 1);
    for (const char* text : INTEGER_TEXTS) {
        std::int32_t value = -1;
        ASSERT_EQ(dem_read_integer(stream, value), 1);
        EXPECT_EQ(value, text_to_long(text)) << text;
    }
}

// Leads that put the texts inside the first block and across its end.
INSTANTIATE_TEST_SUITE_P(DemStream, Conversion, testing::Values(0, 900, 1000, 1020),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return "Lead" + std::to_string(info.param);
                         });

}  // namespace
