// Unit tests of scenejob: the settings rules, both lookups, the URL checks
// and the three script styles, compared whole.
#include "scenejob.h"

#include "harness.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// All settings in one line, so a case shows every field it changed or left.
std::string settings_summary(const JobSettings& s)
{
    // Only the four numbers go through this buffer, and they take far fewer than 200 characters.
    // The text settings may hold 511 characters each, so they are appended as strings below.
    char numbers[200];
    // %g drops trailing zeros, so 0.125 shows as "0.125" and 0.0 as "0", but it keeps six
    // significant digits: widths that differ only beyond those look equal here. The elevations are
    // cast because %ld needs a long, which std::int32_t need not be.
    std::snprintf(numbers, sizeof numbers, " width=%g lower=%ld upper=%ld verbose=%d", s.image_width,
                  static_cast<long>(s.lower_elevation), static_cast<long>(s.upper_elevation), s.verbose_level);
    // The brackets make empty values and trailing spaces visible, as in "dem=[my dems.txt ]".
    // config_path is left out, so a case cannot show a change to it.
    return std::string("url=[") + s.url_format + "] dem=[" + s.dem_list_file + "] rect=[" + s.rect_file +
           "] op=[" + s.color_operator + "]" + numbers;
}

// What settings_defaults_set must give. The operator "* 0 0", the upper elevation 8192 and the
// verbose level 1 differ from the initialisers in JobSettings (empty, 0 and 0). The string is
// copied into SETTINGS_CASES while the program starts, so it must stay defined above that table.
const std::string DEFAULTS = "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=0 upper=8192 verbose=1";

// Turns each line feed of a text into the carriage return and line feed that
// a text file holds on disk.
std::string crlf(const std::string& text)
{
    // The text is expected to hold bare line feeds: one that already follows a carriage return
    // would get a second one, "\r\n" becoming "\r\r\n".
    std::string out;
    for (char c : text) {
        // The carriage return goes in just before its line feed, so "a\nb" becomes "a\r\nb". A
        // last line without a line feed gains nothing, which the ":end" that closes a job relies
        // on.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Works for each case struct with a member called name. googletest accepts only letters, digits
// and underscores here and wants each name once per suite, so a space or a repeated name in a
// table stops the test program before its tests run.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// ---------------------------------------------------------------- settings

struct SettingsCase {
    // Serves twice: as the last part of the test's name, through case_name, and as the text shown
    // for the parameter when the test fails.
    const char* name;
    std::string file;      // the settings file's bytes
    std::string expected;  // settings_summary afterwards
};

// Failing cases are shown by their names.
void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

// The 12 characters of "SV_RECTFILE " and these 499 make 511, which is what a buffer of
// LINE_BUFFER_SIZE holds beside its terminating null. A change of that size or of the key calls
// for a new count here. Like DEFAULTS, it must be defined before the table that copies it.
const std::string LONG_VALUE(499, 'a');

// Each row expects the whole summary, so it also proves that the other settings kept their
// defaults. The rows fix some rules that are easy to break: a key matches as a prefix, and
// whatever is attached to it is skipped up to the next white space, so "SV_VERBOSELEVEL=7 0" gives
// 0 and not 7. A key without a value empties a text setting but leaves a number as it was. A later
// line for the same key replaces the earlier one.
const SettingsCase SETTINGS_CASES[] = {
    {"EmptyFileKeepsDefaults", "", DEFAULTS},
    {"LeadingSpacesAndTabSeparator", "  SV_VERBOSELEVEL\t2\n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=0 upper=8192 verbose=2"},
    {"CommentLinesChangeNothing", "#SV_VERBOSELEVEL 2\n   # SV_UPPERELEVATION 5\n\t#SV_RECTFILE r\n", DEFAULTS},
    {"KeysAreCaseSensitive", "sv_verboselevel 2\nSv_RECTFILE r\n", DEFAULTS},
    {"BlankAndUnknownLinesIgnored", "\n   \n\r\nSV_UNKNOWN 5\nhello\n", DEFAULTS},
    {"KeyMatchesAsPrefix", "SV_VERBOSELEVELX 2\n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=0 upper=8192 verbose=2"},
    {"TextAttachedToKeyPassedOver", "SV_VERBOSELEVEL=7 0\n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=0 upper=8192 verbose=0"},
    {"LettersConvertToZero", "SV_VERBOSELEVEL quiet\n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=0 upper=8192 verbose=0"},
    {"NumberBeforeUnitWord", "SV_UPPERELEVATION 900 meters\nSV_LOWERELEVATION -100\n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=-100 upper=900 verbose=1"},
    {"HashBelongsToValue", "SV_COLOROPERATOR + 10 20  #note\n",
     "url=[] dem=[] rect=[] op=[+ 10 20  #note] width=0 lower=0 upper=8192 verbose=1"},
    {"SpacesOnlyEmptyTextSetting", "SV_DEMLISTFILE dems.txt\nSV_DEMLISTFILE   \n", DEFAULTS},
    {"SpacesOnlyKeepNumber", "SV_IMAGEWIDTH 0.125\nSV_IMAGEWIDTH   \n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0.125 lower=0 upper=8192 verbose=1"},
    {"KeyAloneEmptiesTextKeepsNumber", "SV_RECTFILE r\nSV_LOWERELEVATION 5\nSV_RECTFILE\nSV_LOWERELEVATION\n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=5 upper=8192 verbose=1"},
    {"LastLineWins", "SV_RECTFILE a.txt\nSV_RECTFILE b.txt\n",
     "url=[] dem=[] rect=[b.txt] op=[* 0 0] width=0 lower=0 upper=8192 verbose=1"},
    {"LastLineWithoutLineEnd", "SV_VERBOSELEVEL 0\nSV_RECTFILE rect.txt",
     "url=[] dem=[] rect=[rect.txt] op=[* 0 0] width=0 lower=0 upper=8192 verbose=0"},
    {"CrLfRemovedInnerAndTrailingSpaceKept", "SV_DEMLISTFILE my dems.txt \r\n",
     "url=[] dem=[my dems.txt ] rect=[] op=[* 0 0] width=0 lower=0 upper=8192 verbose=1"},
    {"AllKeys",
     "IMG_URLFORMAT http://x/?lon=%f&lat=%f\nSV_IMAGEWIDTH 0.125\nSV_DEMLISTFILE d\nSV_RECTFILE r\n"
     "SV_LOWERELEVATION 10\nSV_UPPERELEVATION 20\nSV_COLOROPERATOR + 1 2\nSV_VERBOSELEVEL 0\n",
     "url=[http://x/?lon=%f&lat=%f] dem=[d] rect=[r] op=[+ 1 2] width=0.125 lower=10 upper=20 verbose=0"},
    {"ElevationClampsTo32Bits", "SV_UPPERELEVATION 99999999999\nSV_LOWERELEVATION -99999999999\n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=-2147483648 upper=2147483647 verbose=1"},
    // 12 + 499 characters fill one read; the rest of the line is read as a
    // line of its own and sets the verbose level.
    {"LongLineArrivesInPieces", "SV_RECTFILE " + LONG_VALUE + "SV_VERBOSELEVEL 2\n",
     "url=[] dem=[] rect=[" + LONG_VALUE + "] op=[* 0 0] width=0 lower=0 upper=8192 verbose=2"},
};

// The fixture adds nothing of its own: it gives the suite its name and, through TestWithParam,
// GetParam, which returns the table row of the running test.
class SettingsRules : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsRules, GiveTheseSettings)
{
    // The folder is declared before the file, so at the end of the test the file is closed first
    // and the folder goes last.
    TempDir dir;
    dir.write("settings.txt", GetParam().file);
    FilePtr file = file_open(dir.path("settings.txt").c_str(), "r");
    // ASSERT rather than EXPECT, because the test must stop here when the file did not open: the
    // lines below use the pointer.
    ASSERT_TRUE(file);
    JobSettings settings;
    // The defaults have to be in place before the file is read, since reading changes only the
    // settings that the file names. With the plain initialisers of JobSettings the empty file
    // would give an empty operator and an upper elevation of 0.
    settings_defaults_set(settings);
    settings_read(file.get(), settings);
    EXPECT_EQ(settings_summary(settings), GetParam().expected);
}

// Each row becomes a test of its own, for example
// Settings/SettingsRules.GiveTheseSettings/LastLineWins, and can be picked by that name with the
// googletest filter.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsRules, testing::ValuesIn(SETTINGS_CASES), case_name<SettingsCase>);

// Calls the function directly to fix both sides of its rule: no change at all without the key, and
// an exact copy of the rest of the line with it.
TEST(SettingsTakeValue, LeavesDestinationAloneWithoutKey)
{
    char destination[LINE_BUFFER_SIZE] = "old";
    // The line has only the first seven characters of the key. A key may be the beginning of a
    // longer word in the line, as KeyMatchesAsPrefix shows, but the line must hold the key in
    // full.
    settings_take_value(destination, "SV_RECT value", "SV_RECTFILE");
    EXPECT_STREQ(destination, "old");
    // The tab, space and tab after the key count as one separator and are dropped. The two spaces
    // inside the value and the one at its end belong to the value, so file names with spaces come
    // through unchanged.
    settings_take_value(destination, "SV_RECTFILE\t \tvalue with  spaces ", "SV_RECTFILE");
    EXPECT_STREQ(destination, "value with  spaces ");
}

// ---------------------------------------------------------------- DEM list

struct DemListCase {
    const char* name;
    std::string file;
    // The lookup compares both coordinates without a tolerance. Values such as -77.125 and 39 have
    // an exact binary form, so the text in the file and the constant in the table convert to the
    // same double.
    double longitude;
    double latitude;
    const char* url;  // null when the lookup fails
};

// googletest finds this overload through the namespace of its argument, so it must stay in the
// same namespace as DemListCase. Without it a failure would show the bytes of the struct instead
// of the name.
void PrintTo(const DemListCase& c, std::ostream* os)
{
    *os << c.name;
}

// The first line of a DEM list is skipped whatever it says. In the case HeaderOnly a perfectly
// good record stands there and is not found, so the other cases put this line in front of their
// records.
const char* const HEADER = "name\tstate\tlong\tlat\tscale\turl\n";

// The longitude is field 3, the latitude field 4 and the URL field 6, and a run of tabs separates
// only once, so an empty field moves all later ones forward. In "a, empty, -77.125, 39, c, url, d"
// field 3 becomes 39, field 4 becomes "c", which converts to 0, and field 6 becomes "d". That is
// why the corner 39, 0 finds "d" while -77.125, 39 finds nothing.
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

// One test for each row of DEM_LIST_CASES; the fixture itself holds no state.
class DemListFind : public testing::TestWithParam<DemListCase> {};

TEST_P(DemListFind, FindsTheFirstMatchingRecord)
{
    const DemListCase& c = GetParam();
    TempDir dir;
    dir.write("dems.txt", c.file);
    // Starts with text in it, so that the failing cases prove that the lookup empties the string
    // instead of leaving an old URL for the caller to use.
    std::string url = "stale";
    // The capture has to begin before the call and ends when the text is fetched. googletest
    // allows one capture of stderr at a time, so each start needs its fetch before the next one.
    testing::internal::CaptureStderr();
    // ReadResult converts to int, with READ_FAILED as 0 and READ_DONE as 1, so the checks below
    // depend on the values written out in that enum.
    int found = dem_list_find(dir.path("dems.txt").c_str(), c.longitude, c.latitude, url);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.url) {
        EXPECT_EQ(found, 1);
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(found, 0);
        EXPECT_EQ(url, "");
        // Room for the path and the words around it. snprintf cuts a longer message, and the
        // comparison below would then fail rather than run past the array.
        char message[LINE_BUFFER_SIZE * 2];
        std::snprintf(message, sizeof message, "Cannot locate Lon %0.5f, Lat %0.5f in DEM list file \"%s\".\n",
                      c.longitude, c.latitude, dir.path("dems.txt").c_str());
        EXPECT_EQ(err, message);
    }
}

INSTANTIATE_TEST_SUITE_P(Lookup, DemListFind, testing::ValuesIn(DEM_LIST_CASES), case_name<DemListCase>);

// Both failures return 0, so only the message tells a list without the record from a list that
// cannot be opened.
TEST(DemListFindFailure, MessagesNameFileAndFiveDecimals)
{
    TempDir dir;
    // Nothing follows the header, so the file opens and the search reaches its end without a
    // single record to compare.
    dir.write("dems.txt", HEADER);
    std::string url;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dem_list_find(dir.path("dems.txt").c_str(), -77.125, 39.0, url), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot locate Lon -77.12500, Lat 39.00000 in DEM list file \"" + dir.path("dems.txt") + "\".\n");
    testing::internal::CaptureStderr();
    // An empty path is what dem_list_file holds when the settings file does not name a list, as
    // DEFAULTS shows. It must end in a message about opening the file, not in one about a missing
    // record.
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

// A record is a latitude and ten integers, and the line is passed over unless all eleven convert.
// In "39 1.5 2" the integer takes the 1, the next conversion meets ".5" and fails, and the line is
// dropped. In "39.0-1-2" each number ends where the next minus sign begins, so no blanks are
// needed. Values beyond 32 bits become the nearest limit: 99999999999 turns into 2147483647.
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

// Shared by the line tests, which check the latitude, and the lookup tests, which have none to
// check and pass 0. The order of the ten values is that of the fields in RectParams, so two
// swapped fields show up as a difference.
std::string rect_summary(double latitude, const RectParams& p)
{
    char text[300];
    // Eleven numbers with their separators need at most about 140 characters, so 300 is ample.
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
        // Only the result is checked here. A scan that stops halfway may already have stored some
        // values, and the test sets no rule for what is in latitude and params after a 0.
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
    // Read only when use_avg is true; the rows without it carry 0.0 as a filler.
    double avg_latitude;
    // A percent sign in this text is what marks a row as a failing one, since the ten values
    // cannot contain one.
    const char* expected;  // ten values, or the message with %s for the path
};

void PrintTo(const JobRectCase& c, std::ostream* os)
{
    *os << c.name;
}

// The record of the latitude gives all ten values, and the average latitude replaces the width
// alone. For 39 with average 40 the records end in 900 600 and 750 999, and the result ends in 750
// 600. A width of 0 in the average's record, as at 39.5, keeps the 900. The average is looked up
// first: with both 41 and 42.25 missing, the only message names 42.25. The second record for 39,
// all 99, must not be reached, because the first match wins.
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
    // The setting is a fixed array, so a path over 511 characters would be cut short here and the
    // file not found.
    std::snprintf(settings.rect_file, sizeof settings.rect_file, "%s", dir.path("rect.txt").c_str());
    RectParams params;
    testing::internal::CaptureStderr();
    // The parameters combine up to two searches of the same file, so the message also tells which
    // of the two latitudes was looked for last.
    int found = job_rect_params_find(settings, c.latitude, c.use_avg, c.avg_latitude, params);
    std::string err = testing::internal::GetCapturedStderr();
    if (std::strchr(c.expected, '%')) {
        EXPECT_EQ(found, 0);
        char message[LINE_BUFFER_SIZE * 2];
        // The expected text is itself the format here: its single %s takes the path, which is
        // known only once the folder exists.
        std::snprintf(message, sizeof message, c.expected, settings.rect_file);
        EXPECT_EQ(err, message);
    } else {
        EXPECT_EQ(found, 1);
        // The lookup does not hand back a latitude, so 0 is passed and the "0: " it produces is
        // put in front of the expected values.
        EXPECT_EQ(rect_summary(0, params), std::string("0: ") + c.expected);
        EXPECT_EQ(err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Lookup, JobRectParams, testing::ValuesIn(JOB_RECT_CASES), case_name<JobRectCase>);

// A file that cannot be opened has a message of its own, apart from the one for a missing
// latitude. The name is relative, so the test needs a current folder without such a file.
TEST(RectParamsFindFailure, MissingFileMessage)
{
    RectParams params;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rect_params_find("no-such-rect.txt", 39.0, params), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot open rectification parameter file \"no-such-rect.txt\".\n");
}

// ---------------------------------------------------------------- URL format and safety

struct FormatCase {
    const char* name;
    const char* format;
    int accepted;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

// The format is filled with two doubles, so it may ask for no more than two and for no other type:
// "%d", "%s" or a star would take an argument that was not passed, which is undefined in C. "%%"
// takes none and does not count, so "%f%e%%%g" fails on its third conversion, %g. Using fewer than
// two is allowed. Widths end at 511 because 512 characters would leave no room for the terminating
// null.
const FormatCase FORMAT_CASES[] = {
    {"Empty", "", 1},
    {"TextOnly", "http://host/photo.gif", 1},
    {"TwoConversions", "http://host/?lon=%f&lat=%f", 1},
    {"OneConversion", "http://host/?lon=%.3f", 1},
    {"PercentSigns", "100%% of %%f", 1},
    {"FlagsWidthPrecisionLong", "%-+ #010.3lf%G", 1},
    {"PrecisionWithoutDigits", "%.f,%.e", 1},
    {"HexAndUpperKinds", "%a%A", 1},
    {"UpperKinds", "%E%F", 1},
    {"LargestWidth", "%511f", 1},
    {"ThreeConversions", "%f%f%f", 0},
    {"PercentAfterTwo", "%f%e%%%g", 0},
    {"Integer", "%d", 0},
    {"String", "%s", 0},
    {"Pointer", "%p", 0},
    {"WriteCount", "%n", 0},
    {"StarWidth", "%*f", 0},
    {"StarPrecision", "%.*f", 0},
    {"LoneTrailingPercent", "abc%", 0},
    {"LongDouble", "%Lf", 0},
    {"LongLong", "%llf", 0},
    {"Short", "%hf", 0},
    {"Positional", "%1$f", 0},
    {"PercentWithWidth", "%5%", 0},
    {"GroupingFlag", "%'f", 0},
    {"WidthTooLarge", "%512f", 0},
    {"PrecisionTooLarge", "%.99999999999f", 0},
};

class UrlFormatCheck : public testing::TestWithParam<FormatCase> {};

TEST_P(UrlFormatCheck, AcceptsOnlyTwoDoubles)
{
    // The format is added to the failure text, since the name of a row alone does not show what
    // was refused.
    EXPECT_EQ(url_format_check(GetParam().format), GetParam().accepted) << GetParam().format;
}

INSTANTIATE_TEST_SUITE_P(Url, UrlFormatCheck, testing::ValuesIn(FORMAT_CASES), case_name<FormatCase>);

// One text with two verdicts, because the two places in the job differ: a URL stands between
// double quotes, where the command interpreter takes & and | as plain characters, while the render
// command stands without quotes, where they would start another command.
struct SafetyCase {
    const char* name;
    std::string text;
    int url_safe;
    int command_safe;
};

void PrintTo(const SafetyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Double quotes and control characters, 0x7f among them, are refused in both places. Percent signs
// pass, because they are doubled when the line is written. The bytes of "caf\xc3\xa9" must pass
// too: where char is signed they are negative, so a plain comparison with the space character
// would wrongly count them as control characters.
const SafetyCase SAFETY_CASES[] = {
    {"Plain", "http://host/a b%20c.gz?x=1&y=2", 1, 0},
    {"Word", "final", 1, 1},
    {"WordWithPercent", "final%PATH%", 1, 1},
    {"Empty", "", 1, 1},
    {"DoubleQuote", "http://host/a\"&del *.*", 0, 0},
    {"LineFeed", "x\ndel *.*", 0, 0},
    {"CarriageReturn", "x\r", 0, 0},
    {"Tab", "x\ty", 0, 0},
    {"Delete", "x\x7fy", 0, 0},
    {"HighByteAllowed", "caf\xc3\xa9", 1, 1},
    {"Ampersand", "final & del x", 1, 0},
    {"Pipe", "final|x", 1, 0},
    {"Redirection", "final > x", 1, 0},
    {"Input", "final < x", 1, 0},
    {"Caret", "fin^al", 1, 0},
};

class UnsafeText : public testing::TestWithParam<SafetyCase> {};

TEST_P(UnsafeText, IsRefused)
{
    EXPECT_EQ(url_is_safe(GetParam().text), GetParam().url_safe);
    EXPECT_EQ(render_command_is_safe(GetParam().text.c_str()), GetParam().command_safe);
}

INSTANTIATE_TEST_SUITE_P(Url, UnsafeText, testing::ValuesIn(SAFETY_CASES), case_name<SafetyCase>);

// In a batch file "%%" stands for one percent sign, while a single one may begin a variable. The
// text is taken literally, so a pair that is already there is doubled as well: "%%" becomes
// "%%%%". Escaping the same text twice would therefore change the URL.
TEST(BatchPercentEscape, DoublesEveryPercentSign)
{
    EXPECT_EQ(batch_percent_escape("a%20b%%c%"), "a%%20b%%%%c%%");
    EXPECT_EQ(batch_percent_escape("none"), "none");
}

struct TextureUrlCase {
    const char* name;
    const char* format;
    double image_width;
    std::string url;  // empty when the format is refused
};

void PrintTo(const TextureUrlCase& c, std::ostream* os)
{
    *os << c.name;
}

// With ULlong -77.125 and ULlat 39, half of 0.125 moves the point to
// -77.0625, 38.9375.
const TextureUrlCase TEXTURE_URL_CASES[] = {
    {"Centre", "http://h/?x=%f&y=%f", 0.125, "http://h/?x=-77.062500&y=38.937500"},
    {"CornerWithoutWidth", "http://h/?x=%.3f&y=%.3f", 0.0, "http://h/?x=-77.125&y=39.000"},
    {"OnlyFirstValue", "http://h/%g.gif", 0.125, "http://h/-77.0625.gif"},
    {"PercentSign", "http://h/a%%20b?%g", 0.125, "http://h/a%20b?-77.0625"},
    {"NoConversion", "http://h/photo.gif", 0.125, "http://h/photo.gif"},
    // "-77.125000" is 10 characters, padded to 511.
    {"Exactly511Characters", "%511f", 0.0, std::string(501, ' ') + "-77.125000"},
    {"Over511Characters", "%511fX", 0.0, ""},
    {"IntegerConversion", "http://h/%d", 0.0, ""},
};

// One test for each row of TEXTURE_URL_CASES; an empty url in the row marks the format as one to
// be refused.
class TextureUrlBuild : public testing::TestWithParam<TextureUrlCase> {};

TEST_P(TextureUrlBuild, FormatsTheCentre)
{
    const TextureUrlCase& c = GetParam();
    JobSettings settings;
    // Copied through "%s", so the conversions inside the format arrive as text and are not carried
    // out here.
    std::snprintf(settings.url_format, sizeof settings.url_format, "%s", c.format);
    settings.image_width = c.image_width;
    // Text from an earlier use must be gone after a refusal: the check below expects an empty
    // string in the failing rows.
    std::string url = "stale";
    testing::internal::CaptureStderr();
    int built = texture_url_build(settings, -77.125, 39.0, url);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(url, c.url);
    if (!c.url.empty()) {
        EXPECT_EQ(built, 1);
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(built, 0);
        EXPECT_EQ(err, std::string("Cannot form the texture URL from the format \"") + c.format + "\".\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Url, TextureUrlBuild, testing::ValuesIn(TEXTURE_URL_CASES), case_name<TextureUrlCase>);

// ---------------------------------------------------------------- whole scripts

struct ScriptCase {
    const char* name;
    // Selects the style. The table uses -1 and 5 beside 1, to show that the normal style covers
    // all levels except 0 and 2.
    int verbose_level;
    const char* texture_url;
    const char* dem_url;
    RectParams params;
    const char* render_command;  // null: SCENEJOBCOMMAND unset
    // Without the closing lines, which are the same in each style: the test adds TRAILER_TEXT
    // before it compares.
    const char* script;          // with LF line ends; on disk each is CR LF
    const char* console;         // what the writing printed
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

// The height decides about the conversion to geographic coordinates: exactly 600 adds /r to the
// relief line, and 601 in the set below leaves it out. The second warp line takes only the last
// two values, after eight zeros.
const RectParams PARAMS_600 = {10, 20, 30, 40, 50, 60, 70, 80, 900, 600};
// The negative values show that signs reach the warp line unchanged, and the width of 901 shows
// that it is taken from the record.
const RectParams PARAMS_601 = {-1, 2, -3, 4, -5, 6, -7, 8, 901, 601};

// Each step that fails jumps to "error". Labels do not stop a batch job, so "goto end" is needed
// to keep a successful run from going on into the error message. The last line has no line feed,
// and the byte comparison holds the writer to that.
const char* const TRAILER_TEXT =
    "@echo.\n@echo Scenery creation successfully completed.\ngoto end\n:error\n@echo.\n"
    "@echo An error occurred during the scenery creation.\n:end";

// The styles differ in more than their echo lines. Quiet puts @ before the commands and sends most
// output to nul; commented explains the steps and also checks the deletion of the DEM. "if
// errorlevel 1" is true for 1 and anything above it. An upper case .GZ is unpacked in the quiet
// style but fetched as a plain file in the normal one, so a change to the endings must be made
// style by style.
const ScriptCase SCRIPT_CASES[] = {
    {"QuietUpperGzUnpacked", 0, "http://t/x.gif", "http://d/a.GZ", PARAMS_600, nullptr,
     "@grab /f \"http://t/x.gif\" texture.gif > nul\n"
     "@if errorlevel 1 goto error\n"
     "@grab /f \"http://d/a.GZ\" elevation.gz > nul\n"
     "@if errorlevel 1 goto error\n"
     "@gzip -dq elevation.gz > nul\n"
     "@if errorlevel 1 goto error\n"
     "@relief elevation. elevation.tga /r > nul\n"
     "@if errorlevel 1 goto error\n"
     "@del elevation. > nul\n"
     "@tint elevation.tga palette.tga color.tga -100 2000 > nul\n"
     "@if errorlevel 1 goto error\n"
     "@unpal texture.gif txt.tga > nul\n"
     "@if errorlevel 1 goto error\n"
     "@warp txt.tga txt.tga 10 20 30 40 50 60 70 80 900 600 > nul\n"
     "@if errorlevel 1 goto error\n"
     "@warp color.tga color.tga 0 0 0 0 0 0 0 0 900 600 > nul\n"
     "@if errorlevel 1 goto error\n"
     "@blend txt.tga color.tga texture.tga * 0 0 18 > nul\n"
     "@if errorlevel 1 goto error\n"
     "@del color.tga\n"
     "@del txt.tga\n"
     "@del texture.gif\n"
     "@mkscene elevation.tga texture.tga scene.scy\n",
     ""},
    {"QuietUpperZipWithRenderer", 0, "http://t/x.gif", "http://d/a.ZIP", PARAMS_601, "final",
     "@grab /f \"http://t/x.gif\" texture.gif > nul\n"
     "@if errorlevel 1 goto error\n"
     "@grab /f \"http://d/a.ZIP\" elevation.zip > nul\n"
     "@if errorlevel 1 goto error\n"
     "@unzip -p elevation.zip > elevation\n"
     "@if errorlevel 1 goto error\n"
     "@relief elevation. elevation.tga > nul\n"
     "@if errorlevel 1 goto error\n"
     "@del elevation. > nul\n"
     "@tint elevation.tga palette.tga color.tga -100 2000 > nul\n"
     "@if errorlevel 1 goto error\n"
     "@unpal texture.gif txt.tga > nul\n"
     "@if errorlevel 1 goto error\n"
     "@warp txt.tga txt.tga -1 2 -3 4 -5 6 -7 8 901 601 > nul\n"
     "@if errorlevel 1 goto error\n"
     "@warp color.tga color.tga 0 0 0 0 0 0 0 0 901 601 > nul\n"
     "@if errorlevel 1 goto error\n"
     "@blend txt.tga color.tga texture.tga * 0 0 18 > nul\n"
     "@if errorlevel 1 goto error\n"
     "@del color.tga\n"
     "@del txt.tga\n"
     "@del texture.gif\n"
     "@mkscene elevation.tga texture.tga scene.scy\n"
     "@solvane.exe scene.scy -final\n",
     ""},
    {"NormalUpperGzIsPlain", 1, "http://t/x.gif", "http://d/a.GZ", PARAMS_601, nullptr,
     "grab /f \"http://t/x.gif\" texture.gif\n"
     "@if errorlevel 1 goto error\n"
     "grab /f \"http://d/a.GZ\" elevation.\n"
     "@if errorlevel 1 goto error\n"
     "relief elevation. elevation.tga\n"
     "@if errorlevel 1 goto error\n"
     "del elevation.\n"
     "tint elevation.tga palette.tga color.tga -100 2000\n"
     "@if errorlevel 1 goto error\n"
     "unpal texture.gif txt.tga\n"
     "@if errorlevel 1 goto error\n"
     "warp txt.tga txt.tga -1 2 -3 4 -5 6 -7 8 901 601\n"
     "@if errorlevel 1 goto error\n"
     "warp color.tga color.tga 0 0 0 0 0 0 0 0 901 601\n"
     "@if errorlevel 1 goto error\n"
     "blend txt.tga color.tga texture.tga * 0 0 18\n"
     "@if errorlevel 1 goto error\n"
     "del color.tga\n"
     "del txt.tga\n"
     "del texture.gif\n"
     "mkscene elevation.tga texture.tga scene.scy\n",
     ""},
    {"NormalGzWithRendererAndPercents", -1, "http://t/a%20b.gif", "http://d/%41.gz", PARAMS_600, "final%x",
     "grab /f \"http://t/a%%20b.gif\" texture.gif\n"
     "@if errorlevel 1 goto error\n"
     "grab /f \"http://d/%%41.gz\" elevation.gz\n"
     "@if errorlevel 1 goto error\n"
     "gzip -d elevation.gz\n"
     "@if errorlevel 1 goto error\n"
     "relief elevation. elevation.tga /r\n"
     "@if errorlevel 1 goto error\n"
     "del elevation.\n"
     "tint elevation.tga palette.tga color.tga -100 2000\n"
     "@if errorlevel 1 goto error\n"
     "unpal texture.gif txt.tga\n"
     "@if errorlevel 1 goto error\n"
     "warp txt.tga txt.tga 10 20 30 40 50 60 70 80 900 600\n"
     "@if errorlevel 1 goto error\n"
     "warp color.tga color.tga 0 0 0 0 0 0 0 0 900 600\n"
     "@if errorlevel 1 goto error\n"
     "blend txt.tga color.tga texture.tga * 0 0 18\n"
     "@if errorlevel 1 goto error\n"
     "del color.tga\n"
     "del txt.tga\n"
     "del texture.gif\n"
     "mkscene elevation.tga texture.tga scene.scy\n"
     "solvane.exe scene.scy -final%%x\n",
     ""},
    {"NormalLowerZip", 5, "http://t/x.gif", "http://d/a.zip", PARAMS_600, nullptr,
     "grab /f \"http://t/x.gif\" texture.gif\n"
     "@if errorlevel 1 goto error\n"
     "@grab /f \"http://d/a.zip\" elevation.zip\n"
     "@if errorlevel 1 goto error\n"
     "@unzip -p elevation.zip > elevation\n"
     "@if errorlevel 1 goto error\n"
     "relief elevation. elevation.tga /r\n"
     "@if errorlevel 1 goto error\n"
     "del elevation.\n"
     "tint elevation.tga palette.tga color.tga -100 2000\n"
     "@if errorlevel 1 goto error\n"
     "unpal texture.gif txt.tga\n"
     "@if errorlevel 1 goto error\n"
     "warp txt.tga txt.tga 10 20 30 40 50 60 70 80 900 600\n"
     "@if errorlevel 1 goto error\n"
     "warp color.tga color.tga 0 0 0 0 0 0 0 0 900 600\n"
     "@if errorlevel 1 goto error\n"
     "blend txt.tga color.tga texture.tga * 0 0 18\n"
     "@if errorlevel 1 goto error\n"
     "del color.tga\n"
     "del txt.tga\n"
     "del texture.gif\n"
     "mkscene elevation.tga texture.tga scene.scy\n",
     ""},
    {"CommentedGz600WithRenderer", 2, "http://t/x.gif", "http://d/a.gz", PARAMS_600, "final",
     "@echo This file created by Vostrand's SCENEJOB.\n"
     "@echo Get the GIF texture file from the Internet.\n"
     "grab /p /f \"http://t/x.gif\" texture.gif\n"
     "@if errorlevel 1 goto error\n"
     "@echo Get the gzipped elevation file from the server specified in \"dems.txt\".\n"
     "grab /p /f \"http://d/a.gz\" elevation.gz\n"
     "@if errorlevel 1 goto error\n"
     "@echo Unzip the elevation file.\n"
     "gzip -dv elevation.gz\n"
     "@if errorlevel 1 goto error\n"
     "@echo Convert the USGS elevation file into a Solvane TGA file.\n"
     "@echo The rectification parameter file says the texture\n"
     "@echo   file is 600 pixels high. Conclusion:\n"
     "@echo The DEM is a 30 meter file and has\n"
     "@echo   to be converted to geographic coordinates.\n"
     "relief elevation. elevation.tga /r\n"
     "@if errorlevel 1 goto error\n"
     "@echo Delete the ASCII DEM file. We don't need it any longer.\n"
     "del elevation.\n"
     "@if errorlevel 1 goto error\n"
     "@echo Convert the elevation file into a color file.\n"
     "tint elevation.tga palette.tga color.tga -100 2000\n"
     "@if errorlevel 1 goto error\n"
     "@echo Convert the GIF texture file into a TGA file.\n"
     "unpal texture.gif txt.tga\n"
     "@if errorlevel 1 goto error\n"
     "@echo Rectify the TGA texture file using the latitude specified.\n"
     "warp txt.tga txt.tga 10 20 30 40 50 60 70 80 900 600\n"
     "@if errorlevel 1 goto error\n"
     "@echo Shrink/stretch the color file horizontally to fit over the rectified texture file.\n"
     "warp color.tga color.tga 0 0 0 0 0 0 0 0 900 600\n"
     "@if errorlevel 1 goto error\n"
     "@echo Merge the color file and the texture file.\n"
     "@echo The merging operator and the biases are \"* 0 0\".\n"
     "blend txt.tga color.tga texture.tga * 0 0 18\n"
     "@if errorlevel 1 goto error\n"
     "@echo Delete the color TGA file. We don't need it any longer.\n"
     "del color.tga\n"
     "@echo Delete the pure texture file, too.\n"
     "del txt.tga\n"
     "@echo Delete the GIF texture file, too.\n"
     "del texture.gif\n"
     "@echo Create the scenery (SCY) file.\n"
     "mkscene elevation.tga texture.tga scene.scy\n"
     "solvane.exe scene.scy -final\n",
     "Name of the configuration file being used: \"conf.txt\".\n"
     "Name of the DEM list file being used: \"dems.txt\".\n"
     "Name of the rectification parameter file being used: \"rect.txt\".\n"
     "Creation of the batch job successfully completed.\n"},
    {"CommentedMixedCaseGzPlain601", 2, "http://t/x.gif", "http://d/a.Gz", PARAMS_601, nullptr,
     "@echo This file created by Vostrand's SCENEJOB.\n"
     "@echo Get the GIF texture file from the Internet.\n"
     "grab /p /f \"http://t/x.gif\" texture.gif\n"
     "@if errorlevel 1 goto error\n"
     "@echo Get the elevation file from the server specified in \"dems.txt\".\n"
     "grab /p /f \"http://d/a.Gz\" elevation.\n"
     "@if errorlevel 1 goto error\n"
     "@echo Convert the USGS elevation file into a Solvane TGA file.\n"
     "@echo The rectification parameter file says the texture\n"
     "@echo   file is not 600 pixels high. Conclusion:\n"
     "@echo The DEM is not a 30 meter file and needs\n"
     "@echo   not be converted to geographic coordinates.\n"
     "relief elevation. elevation.tga\n"
     "@if errorlevel 1 goto error\n"
     "@echo Delete the ASCII DEM file. We don't need it any longer.\n"
     "del elevation.\n"
     "@if errorlevel 1 goto error\n"
     "@echo Convert the elevation file into a color file.\n"
     "tint elevation.tga palette.tga color.tga -100 2000\n"
     "@if errorlevel 1 goto error\n"
     "@echo Convert the GIF texture file into a TGA file.\n"
     "unpal texture.gif txt.tga\n"
     "@if errorlevel 1 goto error\n"
     "@echo Rectify the TGA texture file using the latitude specified.\n"
     "warp txt.tga txt.tga -1 2 -3 4 -5 6 -7 8 901 601\n"
     "@if errorlevel 1 goto error\n"
     "@echo Shrink/stretch the color file horizontally to fit over the rectified texture file.\n"
     "warp color.tga color.tga 0 0 0 0 0 0 0 0 901 601\n"
     "@if errorlevel 1 goto error\n"
     "@echo Merge the color file and the texture file.\n"
     "@echo The merging operator and the biases are \"* 0 0\".\n"
     "blend txt.tga color.tga texture.tga * 0 0 18\n"
     "@if errorlevel 1 goto error\n"
     "@echo Delete the color TGA file. We don't need it any longer.\n"
     "del color.tga\n"
     "@echo Delete the pure texture file, too.\n"
     "del txt.tga\n"
     "@echo Delete the GIF texture file, too.\n"
     "del texture.gif\n"
     "@echo Create the scenery (SCY) file.\n"
     "mkscene elevation.tga texture.tga scene.scy\n",
     "Name of the configuration file being used: \"conf.txt\".\n"
     "Name of the DEM list file being used: \"dems.txt\".\n"
     "Name of the rectification parameter file being used: \"rect.txt\".\n"
     "Creation of the batch job successfully completed.\n"},
};

class JobScript : public testing::TestWithParam<ScriptCase> {};

// Compares the complete file, so a change of a single blank, line end or step in the writer needs
// the same change in the table.
TEST_P(JobScript, IsWrittenByteForByte)
{
    const ScriptCase& c = GetParam();
    TempDir dir;
    JobSettings settings;
    // Brings in the operator "* 0 0", which the blend lines of the table expect; the assignments
    // below replace the rest of what the scripts show.
    settings_defaults_set(settings);
    settings.verbose_level = c.verbose_level;
    settings.lower_elevation = -100;
    settings.upper_elevation = 2000;
    // Appears in the console text of the commented style only, together with the names of the two
    // lookup files.
    settings.config_path = "conf.txt";
    std::snprintf(settings.dem_list_file, sizeof settings.dem_list_file, "dems.txt");
    std::snprintf(settings.rect_file, sizeof settings.rect_file, "rect.txt");
    FilePtr script = file_open(dir.path("SCENEJOB.BAT").c_str(), "w");
    ASSERT_TRUE(script);
    // The commented style reports on the console while it writes the job. The other styles must
    // print nothing, and the capture proves that as well.
    testing::internal::CaptureStdout();
    // The order matters: this call writes the texture fetch and the next one adds the DEM fetch
    // and all later steps to the same open file. The driver makes its lookups between the two.
    job_script_begin(script.get(), settings, c.texture_url);
    job_script_finish(script.get(), settings, c.dem_url, c.params, c.render_command);
    // Text still in the buffer of stdout would miss the capture and turn up later in the test's
    // own output.
    std::fflush(stdout);
    std::string console = testing::internal::GetCapturedStdout();
    // The file must be closed before it is read back, because part of the job may still be in the
    // stream's buffer. A failed close stops the test, as the comparison would then say nothing
    // about the writer.
    ASSERT_EQ(file_close_output(script), 1);
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), crlf(std::string(c.script) + TRAILER_TEXT));
    EXPECT_EQ(console, c.console);
}

INSTANTIATE_TEST_SUITE_P(Script, JobScript, testing::ValuesIn(SCRIPT_CASES), case_name<ScriptCase>);

// The DEM fetch line each style writes for a URL ending.
struct DemFormCase {
    const char* name;
    // Must hold no percent sign: the writer doubles those, and dem_target searches the job for the
    // URL exactly as given here.
    const char* dem_url;
    const char* quiet;
    const char* normal;
    const char* commented;
};

void PrintTo(const DemFormCase& c, std::ostream* os)
{
    *os << c.name;
}

// The name of the local file tells how the DEM is treated: elevation.gz and elevation.zip are
// unpacked by a later step, while "elevation." is used as it came. .zip and .ZIP count in each
// style, .GZ in the quiet one only, and mixed case in none. "gz" and the empty URL are shorter
// than an ending, so the test for one must not look before the start of the text. Windows drops
// the final dot of a file name, so "elevation." is the file "elevation".
const DemFormCase DEM_FORM_CASES[] = {
    {"LowerGz", "h/a.gz", "elevation.gz", "elevation.gz", "elevation.gz"},
    {"UpperGz", "h/a.GZ", "elevation.gz", "elevation.", "elevation."},
    {"MixedGz", "h/a.gZ", "elevation.", "elevation.", "elevation."},
    {"LowerZip", "h/a.zip", "elevation.zip", "elevation.zip", "elevation.zip"},
    {"UpperZip", "h/a.ZIP", "elevation.zip", "elevation.zip", "elevation.zip"},
    {"MixedZip", "h/a.Zip", "elevation.", "elevation.", "elevation."},
    {"TwoCharacters", "gz", "elevation.", "elevation.", "elevation."},
    {"Empty", "", "elevation.", "elevation.", "elevation."},
    {"Plain", "h/a.dem", "elevation.", "elevation.", "elevation."},
};

class DemForm : public testing::TestWithParam<DemFormCase> {};

// The file name after the DEM URL's closing quote in a written job.
std::string dem_target(int verbose_level, const std::string& dem_url)
{
    // Each call has a folder of its own, so the three styles checked for one row cannot read each
    // other's job.
    TempDir dir;
    JobSettings settings;
    settings_defaults_set(settings);
    settings.verbose_level = verbose_level;
    FilePtr script = file_open(dir.path("SCENEJOB.BAT").c_str(), "w");
    // Keeps the console lines of the commented style out of the test output; the text is fetched
    // only to end the capture.
    testing::internal::CaptureStdout();
    // The texture step is not written, as only the DEM fetch is looked at. The rectification
    // values do not affect the name searched for, so one fixed set will do.
    job_script_finish(script.get(), settings, dem_url, PARAMS_600, nullptr);
    testing::internal::GetCapturedStdout();
    // Closed here so that the whole job is on disk before it is read.
    file_close_output(script);
    std::string text = dir.read("SCENEJOB.BAT");
    // The quotes and the blank belong to the search text, so the match ends exactly where the file
    // name begins. They also give the empty URL something to be found by.
    std::string quoted = "\"" + dem_url + "\" ";
    std::size_t at = text.find(quoted);
    // No row expects this text, so a missing fetch line fails the comparison with its reason
    // instead of comparing some other part of the job.
    if (at == std::string::npos) return "<no fetch line>";
    at += quoted.size();
    // The name ends at a blank in the quiet style, where "> nul" follows, and at the carriage
    // return in the others. From "h/a.gz" elevation.gz > nul the result is elevation.gz.
    return text.substr(at, text.find_first_of(" \r", at) - at);
}

TEST_P(DemForm, FollowsTheEnding)
{
    // The levels 0, 1 and 2 stand for the quiet, normal and commented styles, in the order of the
    // columns.
    EXPECT_EQ(dem_target(0, GetParam().dem_url), GetParam().quiet);
    EXPECT_EQ(dem_target(1, GetParam().dem_url), GetParam().normal);
    EXPECT_EQ(dem_target(2, GetParam().dem_url), GetParam().commented);
}

INSTANTIATE_TEST_SUITE_P(Script, DemForm, testing::ValuesIn(DEM_FORM_CASES), case_name<DemFormCase>);

// Only 0 and 2 have a meaning of their own. 3 and -1 are tried to show that the level is not a
// scale: a higher one does not mean more comments, nor a negative one silence.
TEST(JobStyle, FollowsVerboseLevel)
{
    EXPECT_EQ(job_style(0), STYLE_QUIET);
    EXPECT_EQ(job_style(2), STYLE_COMMENTED);
    EXPECT_EQ(job_style(1), STYLE_NORMAL);
    EXPECT_EQ(job_style(3), STYLE_NORMAL);
    EXPECT_EQ(job_style(-1), STYLE_NORMAL);
}

}  // namespace
