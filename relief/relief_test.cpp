// relief_test.cpp -- the DEM header fields, the token readers, the grid
// rules and the corner tracking of relief.
#include "relief.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A type A record of 1024 blanks with fields put in at their offsets.
struct RecordBuilder {
    std::string text = std::string(DEM_RECORD_LENGTH, ' ');

    // Right-justified in its field, as the standard writes numbers.
    RecordBuilder& put(int offset, int width, const std::string& field)
    {
        std::string cell = field.size() < static_cast<std::size_t>(width)
                               ? std::string(width - field.size(), ' ') + field
                               : field.substr(0, width);
        text.replace(offset, width, cell);
        return *this;
    }
};

// A D24.15 field: "%24.15E" with the exponent letter D.
std::string d_field(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%24.15E", value);
    std::string field = buffer;
    field[field.find('E')] = 'D';
    return field;
}

// The record of a DEM whose corners are (x0, y0) to (x1, y1), with the
// given spacing and number of profiles.
std::string dem_record(double x0, double y0, double x1, double y1, double res_x, double res_y,
                       int profiles)
{
    RecordBuilder record;
    const double xs[4] = {x0, x0, x1, x1};
    const double ys[4] = {y0, y1, y1, y0};
    for (int i = 0; i < 4; ++i) {
        record.put(546 + 48 * i, 24, d_field(xs[i]));
        record.put(570 + 48 * i, 24, d_field(ys[i]));
    }
    char resolution[40];
    std::snprintf(resolution, sizeof resolution, "%12.6E%12.6E%12.6E", res_x, res_y, 1.0);
    record.put(816, 36, resolution);
    record.put(852, 6, "1").put(858, 6, std::to_string(profiles));
    return record.text;
}

// A field of six characters, right-justified.
std::string i6(const std::string& text)
{
    return std::string(text.size() < 6 ? 6 - text.size() : 0, ' ') + text;
}

// The nine tokens that start a type B profile, the last one given whole.
std::string profile_start(int column, int announced, double x, double y,
                          const std::string& max_field)
{
    return i6("1") + i6(std::to_string(column)) + i6(std::to_string(announced)) + i6("1") +
           d_field(x) + d_field(y) + d_field(0.0) + d_field(0.0) + max_field;
}

// One type B profile: its start, then its elevations; it announces as many
// points as it holds unless announced says otherwise.
std::string dem_profile(int column, double x, double y, const std::vector<std::string>& values,
                        int announced = -1)
{
    if (announced < 0) announced = static_cast<int>(values.size());
    std::string text = profile_start(column, announced, x, y, d_field(0.0));
    for (const std::string& value : values) text += i6(value);
    return text + " ";
}

std::string name_of(const char* name)
{
    return name;
}

// ---------------------------------------------------------------------
// Field conversions of the type A record.

struct RealCase {
    const char* name;
    const char* text;
    double expected;
};

// Expected values are the decimal values of the texts, written out.
const RealCase REAL_CASES[] = {
    {"DExponent", "  1.500000000000000D+003", 1500.0},
    {"LowerDExponent", "1.5d+03", 1500.0},
    {"EExponent", "  1.500000000000000E+003", 1500.0},
    {"NegativeSmallExponent", " -2.5e-1", -0.25},
    {"PlusSign", "  +7", 7.0},
    {"LeadingPoint", ".5", 0.5},
    {"ExponentWithoutDigits", "1.5D", 1.5},
    {"Blank", "            ", 0.0},
    {"Letters", "abc", 0.0},
    {"NumberThenLetters", "12.5xyz", 12.5},
    {"ThreeDigitExponent", "6.070921250000000D+005", 607092.125},
};

// Cases print as their names.
void PrintTo(const RealCase& c, std::ostream* out)
{
    *out << c.name;
}

class RealField : public testing::TestWithParam<RealCase> {};

TEST_P(RealField, ConvertsLikeE)
{
    const RealCase& c = GetParam();
    EXPECT_EQ(dem_text_to_real(c.text, std::strlen(c.text)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(DemHeader, RealField, testing::ValuesIn(REAL_CASES),
                         [](const testing::TestParamInfo<RealCase>& info) {
                             return name_of(info.param.name);
                         });

TEST(DemHeaderField, RealReadsOnlyItsOwnCharacters)
{
    // "1.0D+0033" cut after its 8th character is 1.0D+003.
    EXPECT_EQ(dem_text_to_real("1.0D+0033", 8), 1000.0);
}

struct IntCase {
    const char* name;
    const char* text;
    std::int32_t expected;
};

const IntCase INT_CASES[] = {
    {"RightJustified", "  1201", 1201},
    {"Negative", "    -3", -3},
    {"Plus", "+4", 4},
    {"Blank", "      ", 0},
    {"DigitsThenLetters", "12ab", 12},
    {"Real", "1.9", 1},
    {"Overflow", "99999999999", std::numeric_limits<std::int32_t>::max()},
};

// Cases print as their names.
void PrintTo(const IntCase& c, std::ostream* out)
{
    *out << c.name;
}

class IntField : public testing::TestWithParam<IntCase> {};

TEST_P(IntField, Converts)
{
    const IntCase& c = GetParam();
    EXPECT_EQ(dem_text_to_int(c.text, std::strlen(c.text)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(DemHeader, IntField, testing::ValuesIn(INT_CASES),
                         [](const testing::TestParamInfo<IntCase>& info) {
                             return name_of(info.param.name);
                         });

// ---------------------------------------------------------------------
// dem_header_read

class HeaderRead : public testing::Test {
protected:
    TempDir dir;
    DemHeader header{};
};

TEST_F(HeaderRead, FieldsAndDefaults)
{
    RecordBuilder record;
    record.put(0, 40, "QUAD NAME").put(150, 6, "0").put(156, 6, "1").put(162, 6, "17");
    record.put(168, 24, d_field(6.5)).put(504, 24, d_field(-4.25));  // first and last parameter
    record.put(528, 6, "2").put(534, 6, "2");                          // polygon sides left blank
    record.put(546, 24, "  6.070921250000000D+005").put(714, 24, d_field(4400704.5));
    record.put(738, 24, d_field(310.0)).put(762, 24, d_field(847.0));
    record.put(810, 6, "0").put(816, 36, "3.00000D+0013.00000D+0011.00000D+000");
    record.put(852, 6, "0").put(858, 6, "2");
    record.put(892, 4, "0").put(900, 8, " 1 2 3 4").put(908, 7, "  -0.10");
    dir.write("a.dem", record.text);

    ASSERT_EQ(dem_header_read(header, dir.path("a.dem").c_str(), ExtentTrackers{}), 1);
    EXPECT_EQ(std::string(header.file_name), "                               QUAD NAME");
    EXPECT_EQ(header.elevation_pattern, 1);  // 0 becomes 1
    EXPECT_EQ(header.reference_system, 1);
    EXPECT_EQ(header.zone, 17);
    EXPECT_EQ(header.projection_params[0], 6.5);
    EXPECT_EQ(header.projection_params[14], -4.25);
    EXPECT_EQ(header.polygon_sides, 4);  // blank becomes 4
    EXPECT_EQ(header.corner_x[0], 607092.125);
    EXPECT_EQ(header.corner_y[3], 4400704.5);
    EXPECT_EQ(header.max_elevation, 847.0);
    EXPECT_EQ(header.accuracy_code, 1);  // 0 becomes 1
    EXPECT_EQ(header.resolution[0], 30.0);
    EXPECT_EQ(header.resolution[1], 30.0);
    EXPECT_EQ(header.resolution[2], 1.0);
    EXPECT_EQ(header.profile_rows, 1);  // 0 becomes 1
    EXPECT_EQ(header.profile_count, 2);
    EXPECT_EQ(header.data_edition, 1);  // 0 becomes 1
    EXPECT_EQ(header.edge_match[0], 1);
    EXPECT_EQ(header.edge_match[3], 4);
    EXPECT_EQ(header.datum_shift, -0.1);  // the last field read, at offset 908
}

TEST_F(HeaderRead, EdgeMatchFlagsTakeNoDefault)
{
    dir.write("a.dem", RecordBuilder().text);
    ASSERT_EQ(dem_header_read(header, dir.path("a.dem").c_str(), ExtentTrackers{}), 1);
    for (std::int32_t flag : header.edge_match) EXPECT_EQ(flag, 0);
    EXPECT_EQ(header.profile_count, 0);
}

TEST_F(HeaderRead, ShortFileReadsAsBlanks)
{
    dir.write("a.dem", "SHORT");
    ASSERT_EQ(dem_header_read(header, dir.path("a.dem").c_str(), ExtentTrackers{}), 1);
    EXPECT_EQ(std::string(header.file_name).substr(0, 6), "SHORT ");
    EXPECT_EQ(header.polygon_sides, 4);
    EXPECT_EQ(header.resolution[0], 0.0);
}

TEST_F(HeaderRead, TrackersWidenOverTwoFiles)
{
    dir.write("a.dem", dem_record(100, 200, 400, 500, 30, 30, 0));
    dir.write("b.dem", dem_record(-50, 300, 250, 900, 30, 30, 0));
    double min_x = EXTENT_START, max_x = -EXTENT_START;
    double min_y = EXTENT_START, max_y = -EXTENT_START;
    const ExtentTrackers trackers{&min_x, &max_x, &min_y, &max_y};
    ASSERT_EQ(dem_header_read(header, dir.path("a.dem").c_str(), trackers), 1);
    EXPECT_EQ(min_x, 100);
    EXPECT_EQ(max_x, 400);
    EXPECT_EQ(min_y, 200);
    EXPECT_EQ(max_y, 500);
    ASSERT_EQ(dem_header_read(header, dir.path("b.dem").c_str(), trackers), 1);
    EXPECT_EQ(min_x, -50);
    EXPECT_EQ(max_x, 400);
    EXPECT_EQ(min_y, 200);
    EXPECT_EQ(max_y, 900);
}

TEST_F(HeaderRead, MissingFileLeavesTrackers)
{
    double min_x = 5, max_x = 6;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dem_header_read(header, dir.path("none.dem").c_str(),
                              ExtentTrackers{&min_x, &max_x, nullptr, nullptr}),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot open input file \"" + dir.path("none.dem") + "\".\n");
    EXPECT_EQ(min_x, 5);
    EXPECT_EQ(max_x, 6);
}

// ---------------------------------------------------------------------
// Where the profiles start.

struct StartCase {
    const char* name;
    std::string bytes;
    std::int64_t expected;
};

std::string line_of(std::size_t length, const std::string& ending)
{
    return std::string(length, 'A') + ending + "1 1";
}

const StartCase START_CASES[] = {
    {"NoLineFeed", std::string(3000, 'A'), 1024},
    {"ShortFileWithoutLineFeed", std::string(500, 'A'), 1024},
    {"LineFeedAfter1024", line_of(1024, "\n"), 1025},
    {"CrLfAfter1024", line_of(1024, "\r\n"), 1025},
    {"LineFeedFirst", line_of(0, "\n"), 1},
    {"LineFeedIsLastScanned", line_of(2047, "\n"), 2048},
    {"LineFeedBeyondScan", line_of(2048, "\n"), 1024},
    // "AAAAAAAAAA\r1 1\n": the line feed is character 14.
    {"LoneCarriageReturnIsACharacter", line_of(10, "\r") + "\n", 15},
};

// Cases print as their names.
void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProfileStart : public testing::TestWithParam<StartCase> {};

TEST_P(ProfileStart, Offset)
{
    const StartCase& c = GetParam();
    EXPECT_EQ(dem_profile_start(c.bytes.data(), c.bytes.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(DemProfiles, ProfileStart, testing::ValuesIn(START_CASES),
                         [](const testing::TestParamInfo<StartCase>& info) {
                             return name_of(info.param.name);
                         });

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
// Per-value rules.

struct ElevationCase {
    const char* name;
    double dem_value;
    std::int32_t stored;
};

const ElevationCase ELEVATION_CASES[] = {
    {"VoidMark", -32767.0, -1},
    {"NoDataMark", -9999.0, -1},
    {"NextToNoData", -9998.0, -9998},
    {"BelowVoid", -32768.0, -32768},
    {"HalfBelowVoid", -32767.5, -32767},
    {"Zero", 0.0, 0},
    {"PositiveFraction", 0.9, 0},
    {"NegativeFraction", -0.9, 0},
    {"TruncatedNotRounded", 12.9, 12},
    {"NegativeTruncated", -3.7, -3},
    {"BeyondThirtyTwoBits", 1e20, std::numeric_limits<std::int32_t>::max()},
    {"BelowThirtyTwoBits", -1e20, std::numeric_limits<std::int32_t>::min()},
};

// Cases print as their names.
void PrintTo(const ElevationCase& c, std::ostream* out)
{
    *out << c.name;
}

class ElevationRule : public testing::TestWithParam<ElevationCase> {};

TEST_P(ElevationRule, VoidThenTruncation)
{
    const ElevationCase& c = GetParam();
    EXPECT_EQ(elevation_truncate(dem_void_rule(c.dem_value)), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Elevation, ElevationRule, testing::ValuesIn(ELEVATION_CASES),
                         [](const testing::TestParamInfo<ElevationCase>& info) {
                             return name_of(info.param.name);
                         });

struct IndexCase {
    const char* name;
    double coordinate, origin, spacing;
    std::int32_t expected;
};

const IndexCase INDEX_CASES[] = {
    // 0.3 / 0.1 is 2.9999999999999996 in double precision; GRID_EPSILON lifts it.
    {"EpsilonLifts", 0.3, 0.0, 0.1, 3},
    {"OnGrid", 190.0, 100.0, 30.0, 3},
    {"LessThanAStepWest", 606870.0, 606898.3125, 30.0, 0},
    {"MoreThanAStepWest", 50.0, 100.0, 30.0, -1},
    {"FarAway", 1e300, 0.0, 1.0, 1 << 30},
    {"FarAwayWest", -std::numeric_limits<double>::infinity(), 0.0, 1.0, -(1 << 30)},
};

// Cases print as their names.
void PrintTo(const IndexCase& c, std::ostream* out)
{
    *out << c.name;
}

class GridIndex : public testing::TestWithParam<IndexCase> {};

TEST_P(GridIndex, Truncates)
{
    const IndexCase& c = GetParam();
    EXPECT_EQ(grid_index(c.coordinate, c.origin, c.spacing), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Grid, GridIndex, testing::ValuesIn(INDEX_CASES),
                         [](const testing::TestParamInfo<IndexCase>& info) {
                             return name_of(info.param.name);
                         });

struct SizeCase {
    const char* name;
    double span, spacing;
    int fits;
    std::int32_t expected;
};

const SizeCase SIZE_CASES[] = {
    {"GridPointsGiveOneFewer", 300.0, 30.0, 1, 10},
    // -302400.0000000002 - -306000 arc-seconds over 3: a little below 1200.
    {"NoiseBelowAStep", -302400.0000000002 + 306000.0, 3.0, 1, 1199},
    {"Empty", 0.0, 30.0, 1, 0},
    {"Largest", 65535.0, 1.0, 1, 65535},
    {"TooWide", 65536.0, 1.0, 0, 0},
    {"Infinite", std::numeric_limits<double>::infinity(), 1.0, 0, 0},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 1.0, 0, 0},
};

// Cases print as their names.
void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class GridSize : public testing::TestWithParam<SizeCase> {};

TEST_P(GridSize, FromSpan)
{
    const SizeCase& c = GetParam();
    std::int32_t size = 0;
    EXPECT_EQ(grid_size(c.span, c.spacing, size), c.fits);
    if (c.fits) {
        EXPECT_EQ(size, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Grid, GridSize, testing::ValuesIn(SIZE_CASES),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return name_of(info.param.name);
                         });

TEST(CornerTrack, StrictTestsKeepTheFirstPoint)
{
    CornerScores scores;
    corner_scores_start(scores);
    CornerPoints corners{};
    const std::int32_t height = 10;
    corner_track(scores, corners, 2, 5, height);
    // Scores: upper left 5 - 2 = 3, upper right 7, lower left 7, lower right 3.
    EXPECT_EQ(corners.xUL, 2);
    EXPECT_EQ(corners.yUL, 4);  // 10 - 5 - 1
    // Column 3, row 6 ties the upper left (3) and lower right (3) and beats
    // the upper right (9); the lower left (9) is worse.
    corner_track(scores, corners, 3, 6, height);
    EXPECT_EQ(corners.xUL, 2);
    EXPECT_EQ(corners.xLR, 2);
    EXPECT_EQ(corners.xUR, 3);
    EXPECT_EQ(corners.yUR, 3);
    EXPECT_EQ(corners.xLL, 2);
    EXPECT_EQ(corners.yLL, 4);
}

// ---------------------------------------------------------------------
// elevation_grid_build on small DEMs.

class GridBuild : public testing::Test {
protected:
    TempDir dir;
    RasterImage raster{};
    CornerPoints corners{};

    int build(const std::string& dem, std::string* out = nullptr, std::string* err = nullptr)
    {
        dir.write("g.dem", dem);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = elevation_grid_build({dir.path("g.dem")}, raster, corners);
        std::string printed = testing::internal::GetCapturedStdout();
        std::string errors = testing::internal::GetCapturedStderr();
        if (out) *out = printed;
        if (err) *err = errors;
        return result;
    }
};

TEST_F(GridBuild, CornersOnGridPointsGiveOneColumnAndRowFewer)
{
    // Corners 100..400 by 200..500 at 30: 10 x 10.  A profile at (100, 200)
    // with 11 points fills column 0, rows 0 to 9; its 11th point (row 10)
    // is dropped but counted, and makes the upper left corner row
    // 10 - 10 - 1 = -1.
    std::vector<std::string> values;
    for (int k = 1; k <= 11; ++k) values.push_back(std::to_string(k));
    std::string out;
    ASSERT_EQ(build(dem_record(100, 200, 400, 500, 30, 30, 1) + dem_profile(1, 100, 200, values), &out), 1);
    EXPECT_EQ(raster.header.width, 10);
    EXPECT_EQ(raster.header.height, 10);
    for (int row = 0; row < 10; ++row) EXPECT_EQ(elevation_get(raster, 0, row), row + 1);
    EXPECT_EQ(out, "Number of positive elevations in...\n  \"" + dir.path("g.dem") + "\": 11\n");
    EXPECT_EQ(corners.xUL, 0);
    EXPECT_EQ(corners.yUL, -1);
    // The lower corners come from the second point (row 1).
    EXPECT_EQ(corners.yLL, 8);
    EXPECT_EQ(corners.yLR, 8);
}

TEST_F(GridBuild, VoidsZerosAndCounts)
{
    std::string out;
    ASSERT_EQ(build(dem_record(0, 0, 300, 300, 30, 30, 1) +
                        dem_profile(1, 0, 0, {"-32767", "-9999", "0", "1", "-5"}),
                    &out),
              1);
    EXPECT_EQ(elevation_get(raster, 0, 0), -1);
    EXPECT_EQ(elevation_get(raster, 0, 1), -1);
    EXPECT_EQ(elevation_get(raster, 0, 2), 0);
    EXPECT_EQ(elevation_get(raster, 0, 3), 1);
    EXPECT_EQ(elevation_get(raster, 0, 4), -5);
    EXPECT_EQ(elevation_get(raster, 1, 0), 0);  // reached by no point
    EXPECT_NE(out.find("\": 1\n"), std::string::npos);
}

TEST_F(GridBuild, SingleElevationProfilesMoveNoCorner)
{
    // The first profile announces 0 points and still has its one point read.
    ASSERT_EQ(build(dem_record(0, 0, 300, 300, 30, 30, 2) + dem_profile(1, 0, 0, {"7"}, 0) +
                    dem_profile(2, 30, 30, {"8"})),
              1);
    EXPECT_EQ(elevation_get(raster, 0, 0), 7);
    EXPECT_EQ(elevation_get(raster, 1, 1), 8);
    const CornerPoints zero{};
    EXPECT_EQ(std::memcmp(&corners, &zero, sizeof corners), 0);
}

TEST_F(GridBuild, CornersOfTwoProfiles)
{
    // A 5 x 5 raster; column 0 holds rows 0..3, column 1 rows 1..4.  The
    // points from the second of each profile on take part:
    //   upper left  (row - column, largest):  (0, 3) = 3; (1, 4) = 3 ties
    //   upper right (row + column, largest):  (1, 4) = 5
    //   lower left  (row + column, smallest): (0, 1) = 1
    //   lower right (row - column, smallest): (0, 1) = 1; (1, 2) = 1 ties
    // Ties keep the first point read; image rows are 5 - 1 - row.
    ASSERT_EQ(build(dem_record(0, 0, 150, 150, 30, 30, 2) +
                    dem_profile(1, 0, 0, {"1", "2", "3", "4"}) +
                    dem_profile(2, 30, 30, {"5", "6", "7", "8"})),
              1);
    const CornerPoints expected{0, 1, 1, 0, 0, 3, 0, 3};
    EXPECT_EQ(std::memcmp(&corners, &expected, sizeof corners), 0)
        << corners.xUL << "," << corners.yUL << " " << corners.xUR << "," << corners.yUR << " "
        << corners.xLL << "," << corners.yLL << " " << corners.xLR << "," << corners.yLR;
}

// Rasters up to DIRECT_STORE_LIMIT bytes take their points as they are
// read, larger ones in batches of profiles: both ways store the same.
class GridStore : public GridBuild, public testing::WithParamInterface<int> {};

TEST_P(GridStore, LaterProfileWinsASharedCell)
{
    // 70 profiles, more than one batch: columns 0..68 hold their column
    // number + 1 in rows 0..2, then the last profile falls into column 0
    // again from row 1 on.
    const int rows = GetParam();
    const int columns = 69;
    std::string dem = dem_record(0, 0, 30.0 * 2000, 30.0 * rows, 30, 30, columns + 1);
    for (int c = 0; c < columns; ++c) {
        const std::string v = std::to_string(c + 1);
        dem += dem_profile(c + 1, 30.0 * c, 0, {v, v, v});
    }
    dem += dem_profile(columns + 1, 0, 30, {"99", "98"});
    ASSERT_EQ(build(dem), 1);
    ASSERT_EQ(raster.header.height, rows);
    EXPECT_EQ(elevation_get(raster, 0, 0), 1);
    EXPECT_EQ(elevation_get(raster, 0, 1), 99);
    EXPECT_EQ(elevation_get(raster, 0, 2), 98);
    for (int c = 1; c < columns; ++c) {
        for (int row = 0; row < 3; ++row) EXPECT_EQ(elevation_get(raster, c, row), c + 1);
        EXPECT_EQ(elevation_get(raster, c, 3), 0);
    }
}

// 5 rows of 2000 pixels are 30000 bytes; 1500 rows are 9 000 000, more
// than DIRECT_STORE_LIMIT.
INSTANTIATE_TEST_SUITE_P(Grid, GridStore, testing::Values(5, 1500),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 5 ? std::string("AsRead") : std::string("InBatches");
                         });

TEST(GridStoreLimit, LargeRasterGoesInBatches)
{
    ASSERT_GT(static_cast<std::size_t>(raster_row_stride(2000)) * 1500, DIRECT_STORE_LIMIT);
}

TEST_F(GridBuild, FileEndingInsideAProfileKeepsWhatWasRead)
{
    // The second profile announces 1000 points and the file ends after two:
    // reading stops there, and the third announced profile never zeroes
    // the second one's column.
    std::string dem = dem_record(0, 0, 300, 300, 30, 30, 3) + dem_profile(1, 0, 0, {"1", "2"}) +
                      dem_profile(2, 30, 0, {"3", "4"}, 1000);
    dem.pop_back();  // the file ends right after the last digit
    std::string out;
    ASSERT_EQ(build(dem, &out), 1);
    EXPECT_EQ(elevation_get(raster, 0, 1), 2);
    EXPECT_EQ(elevation_get(raster, 1, 0), 3);
    EXPECT_EQ(elevation_get(raster, 1, 1), 4);
    EXPECT_EQ(elevation_get(raster, 1, 2), 0);
    EXPECT_NE(out.find("\": 4\n"), std::string::npos);
}

TEST_F(GridBuild, GluedFirstElevationIsReadAsTheFirstPoint)
{
    // The maximum-elevation field fills its 24 characters and the void
    // mark of the first point follows without a blank: "...D+003-32767".
    const std::string dem = dem_record(0, 0, 300, 300, 30, 30, 1) +
                            profile_start(1, 3, 0, 0, "  8.470000000000000D+003") +
                            "-32767     5     6 ";
    ASSERT_EQ(build(dem), 1);
    EXPECT_EQ(elevation_get(raster, 0, 0), -1);
    EXPECT_EQ(elevation_get(raster, 0, 1), 5);
    EXPECT_EQ(elevation_get(raster, 0, 2), 6);
}

TEST_F(GridBuild, GridWithoutRowsTakesNoPoint)
{
    // All corners on one northing: 10 columns, no rows, no pixels.  The
    // points are read and counted, and none is stored.
    std::string out;
    ASSERT_EQ(build(dem_record(0, 0, 300, 0, 30, 30, 1) + dem_profile(1, 60, 0, {"5", "6", "7"}), &out), 1);
    EXPECT_EQ(raster.header.width, 10);
    EXPECT_EQ(raster.header.height, 0);
    EXPECT_TRUE(raster.pixels.empty());
    EXPECT_NE(out.find("\": 3\n"), std::string::npos);
}

TEST_F(GridBuild, ZeroResolutionIsRefused)
{
    std::string err;
    EXPECT_EQ(build(dem_record(0, 0, 300, 300, 0, 30, 0), nullptr, &err), 0);
    EXPECT_EQ(err, "Invalid DEM \"" + dir.path("g.dem") +
                       "\": the x and y resolution must be greater than 0.\n");
}

TEST_F(GridBuild, GridBeyondHeaderSizeIsRefused)
{
    std::string err;
    EXPECT_EQ(build(dem_record(0, 0, 65536, 10, 1, 1, 0), nullptr, &err), 0);
    EXPECT_EQ(err, "Cannot build a grid wider or higher than 65535 cells.\n");
}

TEST_F(GridBuild, MissingFileFails)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(elevation_grid_build({dir.path("none.dem")}, raster, corners), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot open input file \"" + dir.path("none.dem") + "\".\n");
}

// ---------------------------------------------------------------------
// The command line.

TEST(ReliefSwitch, FourFormsExactly)
{
    for (const char* form : {"-r", "/r", "-R", "/R"}) EXPECT_EQ(relief_switch_given(form), 1) << form;
    for (const char* other : {"r", "/x", "/rr", "-r ", "", "--r", "/"}) {
        EXPECT_EQ(relief_switch_given(other), 0) << other;
    }
}

TEST(Rectifier, TwelveArguments)
{
    RasterImage raster{};
    raster.header = raster_make_header(389, 475);
    const CornerPoints corners{1, -2, 3, 4, 5, 6, 7, -8};
    const std::vector<std::string> expected = {"out.tga", "out.tga", "1", "-2", "3", "4",
                                               "5", "6", "7", "-8", "389", "475"};
    EXPECT_EQ(rectifier_arguments("out.tga", raster, corners), expected);
}

}  // namespace
