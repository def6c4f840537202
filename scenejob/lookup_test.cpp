// lookup_test.cpp -- the DEM list and the rectification parameter file.
#include "scenejob.h"

#include "harness.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the lookups by return value, by the data handed back and, for those that read a file, by
// the exact stderr text. Tables of cases drive the parameterised tests: each file lookup gets a
// fresh file in a temporary directory, while rect_line_scan is given its lines directly. The name
// member of a case becomes part of the test name through case_name, so it must be unique within
// its table and valid in a test name. Separate tests cover files that cannot be opened and lines
// over the length limit.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// ---------------------------------------------------------------- DEM list

struct DemListCase {
    const char* name;
    std::string file;
    double longitude;
    double latitude;
    const char* url;  // null when the lookup fails
};

void PrintTo(const DemListCase& c, std::ostream* os)
{
    *os << c.name;
}

// dem_list_find reads the first line and never matches it, so a record has to stand behind this
// line to be found.
const char* const HEADER = "name\tstate\tlong\tlat\tscale\turl\n";

const DemListCase DEM_LIST_CASES[] = {
    {"HeaderOnly", "a\tb\t-77.125\t39\tc\thttp://h/x.gz\n", -77.125, 39.0, nullptr},
    {"FirstRecordAfterHeader", std::string(HEADER) + "a\tb\t-77.125\t39\tc\thttp://h/x.gz\n", -77.125, 39.0,
     "http://h/x.gz"},
    {"FirstMatchWins", std::string(HEADER) + "a\tb\t-77.125\t39\tc\tfirst\na\tb\t-77.125\t39\tc\tsecond\n",
     -77.125, 39.0, "first"},
    {"FiveFieldsPassedOver", std::string(HEADER) + "a\tb\t-77.125\t39\tc\na\tb\t-77.125\t39\tc\tlater\n",
     -77.125, 39.0, "later"},
    {"RunsOfTabsAreOneSeparator", std::string(HEADER) + "\t\ta\t\tb\t\t-77.125\t\t\t39\t\tc\t\turl\n", -77.125,
     39.0, "url"},
    // Field 2 is empty, so 39 is read as the longitude.
    {"EmptyFieldShiftsTheRest", std::string(HEADER) + "a\t\t-77.125\t39\tc\turl\td\n", -77.125, 39.0, nullptr},
    {"EmptyFieldShiftsOntoOtherCorner", std::string(HEADER) + "a\t\t-77.125\t39\tc\turl\td\n", 39.0, 0.0, "d"},
    {"CrLfNotPartOfUrl", std::string(HEADER) + "a\tb\t-77.125\t39\tc\thttp://h/x.gz\r\n", -77.125, 39.0,
     "http://h/x.gz"},
    {"LastLineWithoutLineEnd", std::string(HEADER) + "a\tb\t-77.125\t39\tc\thttp://h/x.gz", -77.125, 39.0,
     "http://h/x.gz"},
    {"TrailingZerosMatch", std::string(HEADER) + "a\tb\t-77.1250000\t39.000\tc\turl\n", -77.125, 39.0, "url"},
    {"NoTolerance", std::string(HEADER) + "a\tb\t-77.1250001\t39\tc\turl\n", -77.125, 39.0, nullptr},
    {"LatitudeMustMatchToo", std::string(HEADER) + "a\tb\t-77.125\t38\tc\turl\n", -77.125, 39.0, nullptr},
    {"FieldsAfterUrlIgnored", std::string(HEADER) + "a\tb\t-77.125\t39\tc\thttp://h/a b.zip\tmore\n", -77.125,
     39.0, "http://h/a b.zip"},
};

class DemListFind : public testing::TestWithParam<DemListCase> {};

TEST_P(DemListFind, FindsTheFirstMatchingRecord)
{
    const DemListCase& c = GetParam();
    TempDir dir;
    dir.write("dems.txt", c.file);
    // A value left from before shows that a failed lookup empties url rather than leaving it
    // alone.
    std::string url = "stale";
    testing::internal::CaptureStderr();
    int found = dem_list_find(dir.path("dems.txt").c_str(), c.longitude, c.latitude, url);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.url) {
        EXPECT_EQ(found, 1);
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(found, 0);
        EXPECT_EQ(url, "");
        char message[LINE_BUFFER_SIZE * 2];
        // The whole of stderr is compared, so this also requires that the additional message about
        // blanks between fields does not appear.
        std::snprintf(message, sizeof message, "Cannot locate Lon %0.5f, Lat %0.5f in DEM list file \"%s\".\n",
                      c.longitude, c.latitude, dir.path("dems.txt").c_str());
        EXPECT_EQ(err, message);
    }
}

INSTANTIATE_TEST_SUITE_P(Lookup, DemListFind, testing::ValuesIn(DEM_LIST_CASES), case_name<DemListCase>);

TEST(DemListFindFailure, MessagesNameFileAndFiveDecimals)
{
    TempDir dir;
    // With the header alone the file opens but holds no record, which gives the not-found message;
    // the empty path below fails earlier, at opening.
    dir.write("dems.txt", HEADER);
    std::string url;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dem_list_find(dir.path("dems.txt").c_str(), -77.125, 39.0, url), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot locate Lon -77.12500, Lat 39.00000 in DEM list file \"" + dir.path("dems.txt") + "\".\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(dem_list_find("", -77.125, 39.0, url), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open DEM list file \"\".\n");
}

// ---------------------------------------------------------------- rectification lines

struct RectLineCase {
    const char* name;
    const char* line;
    const char* expected;  // "lat: ten values", or null when the line is passed over
};

void PrintTo(const RectLineCase& c, std::ostream* os)
{
    *os << c.name;
}

// A number ends at the first character that cannot continue it. In 39.0-1-2 each minus sign ends
// one number and starts the next, whereas 1.5 yields the integer 1 and leaves .5, which cannot
// start an integer, so the line is passed over. TenNumbersPassedOver has a latitude and only nine
// integers, one short.
const RectLineCase RECT_LINE_CASES[] = {
    {"ElevenNumbers", "39 1 2 3 4 5 6 7 8 9 10\n", "39: 1 2 3 4 5 6 7 8 9 10"},
    {"TenNumbersPassedOver", "39 1 2 3 4 5 6 7 8 9\n", nullptr},
    {"TextAfterEleventhIgnored", "39.5 1 2 3 4 5 6 7 8 9 10 11 note\n", "39.5: 1 2 3 4 5 6 7 8 9 10"},
    {"TabsAndLeadingWhiteSpace", " \t39\t1  2\t3 4 5 6 7 8 9 10\r\n", "39: 1 2 3 4 5 6 7 8 9 10"},
    {"SignsAndExponent", "3.9e1 -1 +2 -3 4 5 6 7 8 9 10\n", "39: -1 2 -3 4 5 6 7 8 9 10"},
    // The blanks of the scan format match no white space as well as some.
    {"NumbersWithoutBlanks", "39.0-1-2-3-4-5-6-7-8-9-10\n", "39: -1 -2 -3 -4 -5 -6 -7 -8 -9 -10"},
    {"TextInsideRecord", "39 1 2 x 4 5 6 7 8 9 10\n", nullptr},
    {"IntegerStopsAtPoint", "39 1.5 2 3 4 5 6 7 8 9 10\n", nullptr},
    {"EmptyLine", "\n", nullptr},
    {"OverflowClampsTo32Bits", "39 99999999999 -99999999999 3 4 5 6 7 8 9 10\n",
     "39: 2147483647 -2147483648 3 4 5 6 7 8 9 10"},
};

class RectLineScan : public testing::TestWithParam<RectLineCase> {};

// Puts all values into one string, so that a single comparison covers every field and its order.
// %g prints 39.0 and 3.9e1 alike as 39, which is how the expected texts are written.
std::string rect_summary(double latitude, const RectParams& p)
{
    char text[300];
    std::snprintf(text, sizeof text, "%g: %d %d %d %d %d %d %d %d %d %d", latitude, p.xUL, p.yUL, p.xUR, p.yUR,
                  p.xLL, p.yLL, p.xLR, p.yLR, p.nWidth, p.nHeight);
    return text;
}

TEST_P(RectLineScan, ReadsElevenNumbers)
{
    double latitude = 0.0;
    RectParams params;
    int read = rect_line_scan(GetParam().line, latitude, params);
    if (GetParam().expected) {
        EXPECT_EQ(read, 1);
        EXPECT_EQ(rect_summary(latitude, params), GetParam().expected);
    } else {
        EXPECT_EQ(read, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Lookup, RectLineScan, testing::ValuesIn(RECT_LINE_CASES), case_name<RectLineCase>);

// ---------------------------------------------------------------- rectification lookups

const char* const RECT_FILE =
    "38.5 1 2 3 4 5 6 7 8 700 500\n"
    "39 10 20 30 40 50 60 70 80 900 600\n"
    "39.5 0 0 0 0 0 0 0 0 0 601\n"
    "40 11 21 31 41 51 61 71 81 750 999\n"
    "39 99 99 99 99 99 99 99 99 99 99\n"
    "41 1 2 3 4 5 6 7 8 9\n";

struct JobRectCase {
    const char* name;
    double latitude;
    bool use_avg;
    double avg_latitude;
    const char* expected;  // ten values, or the message with %s for the path
};

void PrintTo(const JobRectCase& c, std::ostream* os)
{
    *os << c.name;
}

// For 39 with average 40, the width 900 gives way to 750 but the height stays 600, not 999.
// Average 39.5 has width 0, so 900 stays. The line for 41 has only nine integers and so counts as
// no record. With average 42.25 both lookups would fail, but the average is looked up first and
// its failure returns at once, leaving one message.
const JobRectCase JOB_RECT_CASES[] = {
    {"FirstLineIsRecord", 38.5, false, 0.0, "1 2 3 4 5 6 7 8 700 500"},
    {"FirstMatchWins", 39.0, false, 0.0, "10 20 30 40 50 60 70 80 900 600"},
    {"AvgLatitudeGivesWidthOnly", 39.0, true, 40.0, "10 20 30 40 50 60 70 80 750 600"},
    {"AvgWidthZeroKeepsWidth", 39.0, true, 39.5, "10 20 30 40 50 60 70 80 900 600"},
    {"AvgSameAsLatitude", 40.0, true, 40.0, "11 21 31 41 51 61 71 81 750 999"},
    {"TenNumberLineNotFound", 41.0, false, 0.0, "Cannot locate rectification parameters for 41.00000 in \"%s\".\n"},
    {"AvgFailureIsOnlyMessage", 41.0, true, 42.25,
     "Cannot locate rectification parameters for 42.25000 in \"%s\".\n"},
    {"LatitudeFailureAfterAvg", 37.0, true, 40.0, "Cannot locate rectification parameters for 37.00000 in \"%s\".\n"},
};

class JobRectParams : public testing::TestWithParam<JobRectCase> {};

TEST_P(JobRectParams, CombineTheRecords)
{
    const JobRectCase& c = GetParam();
    TempDir dir;
    dir.write("rect.txt", RECT_FILE);
    JobSettings settings;
    // rect_file is a fixed array, so a path too long for it would be cut here and the file not
    // found.
    std::snprintf(settings.rect_file, sizeof settings.rect_file, "%s", dir.path("rect.txt").c_str());
    RectParams params;
    testing::internal::CaptureStderr();
    int found = job_rect_params_find(settings, c.latitude, c.use_avg, c.avg_latitude, params);
    std::string err = testing::internal::GetCapturedStderr();
    // A percent sign marks an expected failure, since the ten values never contain one. The text
    // then serves as the format below and must hold exactly one %s.
    if (std::strchr(c.expected, '%')) {
        EXPECT_EQ(found, 0);
        char message[LINE_BUFFER_SIZE * 2];
        std::snprintf(message, sizeof message, c.expected, settings.rect_file);
        EXPECT_EQ(err, message);
    } else {
        EXPECT_EQ(found, 1);
        // The ten values carry no latitude, so 0 is passed and its "0: " prefix is added to the
        // expected text.
        EXPECT_EQ(rect_summary(0, params), std::string("0: ") + c.expected);
        EXPECT_EQ(err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Lookup, JobRectParams, testing::ValuesIn(JOB_RECT_CASES), case_name<JobRectCase>);

TEST(RectParamsFindFailure, MissingFileMessage)
{
    RectParams params;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rect_params_find("no-such-rect.txt", 39.0, params), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot open rectification parameter file \"no-such-rect.txt\".\n");
}

// A lookup line over 511 characters is refused with its number, wherever it
// stands: its tail would otherwise be a record of its own.
TEST(LookupLongLine, IsRefusedWithItsNumber)
{
    const std::string tail = "\ta\tb\t-77.125\t39\tc\thttp://h/tail.gz\n";
    // The prefix is 22 characters and tail is 35 with its line end, so the filler is 456 and the
    // line comes to 22 + 456 + 34 = 512 characters, one over the limit. A change to the prefix
    // must be balanced in the 20.
    const std::string long_record = "a\tb\t-78\t40\tc\thttp://h/" + std::string(511 - 20 - tail.size(), 'x') + tail;
    TempDir dir;
    dir.write("dems.txt", std::string(HEADER) + long_record + "a\tb\t-77.125\t39\tc\thttp://h/x.gz\n");
    // All eleven numbers stand within the limit and only blanks run past it (24 + 500 = 524
    // characters), yet the line is still refused.
    dir.write("rect.txt", "38 1 2 3 4 5 6 7 8 9 10 " + std::string(500, ' ') + "\n39 1 2 3 4 5 6 7 8 9 10\n");
    std::string url;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dem_list_find(dir.path("dems.txt").c_str(), -77.125, 39.0, url), READ_LONG_LINE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Line 2 of \"" + dir.path("dems.txt") + "\" is longer than 511 characters.\n");
    EXPECT_EQ(url, "");
    RectParams params;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rect_params_find(dir.path("rect.txt").c_str(), 39.0, params), READ_LONG_LINE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Line 1 of \"" + dir.path("rect.txt") + "\" is longer than 511 characters.\n");
}
}  // namespace
