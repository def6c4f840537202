// dem_header_test.cpp -- the field conversions of the type A record, its
// reading, and where the profiles start.
#include "dem_header.h"
#include "elevation_grid.h"

#include "relief_test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <string>

namespace {

// ---------------------------------------------------------------------
// Field conversions of the type A record.

struct RealCase {
    // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
    // digits or underscores.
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

// The generator names each test after its case instead of its index, as in
// DemHeader/RealField.ConvertsLikeE/DExponent, so a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(DemHeader, RealField, testing::ValuesIn(REAL_CASES),
                         [](const testing::TestParamInfo<RealCase>& info) {
                             return name_of(info.param.name);
                         });

// The ninth character is a digit too, so a conversion that ignored the length would go on to
// 1.0E+0033 and yield 1e33 instead of 1000.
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

// Conversion stops at the first character that cannot continue an integer, so "1.9" is cut to 1
// and not rounded to 2. A value beyond 32 bits is held at the largest std::int32_t and does not
// wrap.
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
    // Starts all zero, so a nonzero value found after a read was put there by dem_header_read.
    DemHeader header{};
};

TEST_F(HeaderRead, FieldsAndDefaults)
{
    // The offsets are running sums of the field widths in the order dem_header_read takes them, so
    // a changed width shifts every later field. The last of the 15 parameters, for example, sits
    // at 168 + 14 * 24 = 504, and the last corner's y at 546 + 7 * 24 = 714.
    RecordBuilder record;
    record.put(0, 40, "QUAD NAME").put(150, 6, "0").put(156, 6, "1").put(162, 6, "17");
    record.put(168, 24, d_field(6.5)).put(504, 24, d_field(-4.25));  // first and last parameter
    record.put(528, 6, "2").put(534, 6, "2");                          // polygon sides left blank
    record.put(546, 24, "  6.070921250000000D+005").put(714, 24, d_field(4400704.5));
    record.put(738, 24, d_field(310.0)).put(762, 24, d_field(847.0));
    // Three 12-character fields touch here. Read past its width, the first would become
    // 3.00000D+0013, or 3e13, instead of 30.
    record.put(810, 6, "0").put(816, 36, "3.00000D+0013.00000D+0011.00000D+000");
    record.put(852, 6, "0").put(858, 6, "2");
    record.put(892, 4, "0").put(900, 8, " 1 2 3 4").put(908, 7, "  -0.10");
    dir.write("a.dem", record.text);

    // Value-initialised trackers are all null, which the read accepts by skipping the extent
    // updates.
    ASSERT_EQ(dem_header_read(header, dir.path("a.dem").c_str(), ExtentTrackers{}), 1);
    // Text fields are copied as they stand, so the leading blanks of the 40-character field stay.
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

// A blank field converts to 0, and these fields are stored without with_default, so 0 remains
// distinguishable from a flag that is set.
TEST_F(HeaderRead, EdgeMatchFlagsTakeNoDefault)
{
    dir.write("a.dem", RecordBuilder().text);
    ASSERT_EQ(dem_header_read(header, dir.path("a.dem").c_str(), ExtentTrackers{}), 1);
    for (std::int32_t flag : header.edge_match) EXPECT_EQ(flag, 0);
    EXPECT_EQ(header.profile_count, 0);
}

// Five characters are read and the other 910 of the buffer are filled with blanks. A short file
// therefore still returns 1, with numeric fields at 0 or their default. The sixth character
// compared is the first one filled in.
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
    // The read only compares against the trackers and never initialises them, so the caller starts
    // minima high and maxima low for the first corner to replace both.
    double min_x = EXTENT_START, max_x = -EXTENT_START;
    double min_y = EXTENT_START, max_y = -EXTENT_START;
    const ExtentTrackers trackers{&min_x, &max_x, &min_y, &max_y};
    ASSERT_EQ(dem_header_read(header, dir.path("a.dem").c_str(), trackers), 1);
    EXPECT_EQ(min_x, 100);
    EXPECT_EQ(max_x, 400);
    EXPECT_EQ(min_y, 200);
    EXPECT_EQ(max_y, 500);
    // The second file moves only two sides: -50 lowers min_x and 900 raises max_y, while 250 and
    // 300 fall inside the extent already kept.
    ASSERT_EQ(dem_header_read(header, dir.path("b.dem").c_str(), trackers), 1);
    EXPECT_EQ(min_x, -50);
    EXPECT_EQ(max_x, 400);
    EXPECT_EQ(min_y, 200);
    EXPECT_EQ(max_y, 900);
}

TEST_F(HeaderRead, MissingFileLeavesTrackers)
{
    double min_x = 5, max_x = 6;
    // Capture has to begin before the call, since the message is written during it.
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

// The filler 'A' is neither a carriage return nor a line feed, so the ending alone decides where
// the scan stops; "1 1" stands in for the start of a profile.
std::string line_of(std::size_t length, const std::string& ending)
{
    return std::string(length, 'A') + ending + "1 1";
}

// The rows bracket both limits. A line feed at index 2047 is the last one examined and gives 2048;
// at index 2048 it goes unseen and the result falls back to 1024. That fallback does not depend on
// the length, so 500 bytes also give 1024, past their end. For CR LF the scan stops at the
// carriage return, index 1024, and returns 1025 as for a bare line feed.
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

}  // namespace
