// settings_test.cpp -- the rules of the settings file.
#include "scenejob.h"

#include "harness.h"
#include "platform.h"

#include <gtest/gtest.h>

namespace {

// Gives each case its own name in the test list instead of a number. GoogleTest accepts only
// letters, digits and underscores here and refuses duplicates, so every name in the table must
// keep to that.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// All settings in one line, so a case shows every field it changed or left.
std::string settings_summary(const JobSettings& s)
{
    char numbers[200];
    // %g prints six significant digits, so 0.125 shows exactly, but widths that differ only beyond
    // the sixth digit would compare equal. The casts make %ld fit whichever type std::int32_t is.
    std::snprintf(numbers, sizeof numbers, " width=%g lower=%ld upper=%ld verbose=%d", s.image_width,
                  static_cast<long>(s.lower_elevation), static_cast<long>(s.upper_elevation), s.verbose_level);
    return std::string("url=[") + s.url_format + "] dem=[" + s.dem_list_file + "] rect=[" + s.rect_file +
           "] op=[" + s.color_operator + "]" + numbers;
}

// Only op, lower, upper and verbose come from settings_defaults_set; the empty texts and the zero
// width are what JobSettings starts with. This string must stay above SETTINGS_CASES, which copies
// it while globals are initialised in order of definition.
const std::string DEFAULTS = "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=0 upper=8192 verbose=1";

// ---------------------------------------------------------------- settings

struct SettingsCase {
    const char* name;
    std::string file;      // the settings file's bytes
    std::string expected;  // settings_summary afterwards
};

// Failing cases are shown by their names.
void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

// The longest value a SV_RECTFILE line can hold; one more character makes the line too long. It
// too must be defined before the table that uses it.
const std::string LONG_VALUE(499, 'a');

// Each row starts from fresh defaults, so only lines within one row affect each other. In
// "SV_VERBOSELEVEL=7 0" the key matches as a prefix, the skip to the first white space passes
// "=7", and the value is "0". In the CR LF row the CR has to be gone before file_name_trim runs,
// as that stops at anything but a blank or tab.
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
    // A file name loses its trailing blanks and tabs; other values keep theirs.
    {"CrLfRemovedInnerSpaceKeptTrailingBlanksOfNamesDropped",
     "SV_DEMLISTFILE my dems.txt \r\nSV_RECTFILE r.txt \t \nSV_COLOROPERATOR + 1 2 \t\n",
     "url=[] dem=[my dems.txt] rect=[r.txt] op=[+ 1 2 \t] width=0 lower=0 upper=8192 verbose=1"},
    // A byte-order mark is passed over before the first line only.
    {"ByteOrderMarkBeforeFirstKey", "\xEF\xBB\xBFSV_VERBOSELEVEL 2\n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=0 upper=8192 verbose=2"},
    {"ByteOrderMarkLaterIsText", "SV_VERBOSELEVEL 2\n\xEF\xBB\xBFSV_RECTFILE r\n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=0 upper=8192 verbose=2"},
    {"AllKeys",
     "IMG_URLFORMAT http://x/?lon=%f&lat=%f\nSV_IMAGEWIDTH 0.125\nSV_DEMLISTFILE d\nSV_RECTFILE r\n"
     "SV_LOWERELEVATION 10\nSV_UPPERELEVATION 20\nSV_COLOROPERATOR + 1 2\nSV_VERBOSELEVEL 0\n",
     "url=[http://x/?lon=%f&lat=%f] dem=[d] rect=[r] op=[+ 1 2] width=0.125 lower=10 upper=20 verbose=0"},
    {"ElevationClampsTo32Bits", "SV_UPPERELEVATION 99999999999\nSV_LOWERELEVATION -99999999999\n",
     "url=[] dem=[] rect=[] op=[* 0 0] width=0 lower=-2147483648 upper=2147483647 verbose=1"},
    // 12 + 499 characters: the longest line there is, also after a
    // byte-order mark and before CR LF.
    {"LineOf511CharactersWhole", "\xEF\xBB\xBFSV_RECTFILE " + LONG_VALUE + "\r\nSV_VERBOSELEVEL 2",
     "url=[] dem=[] rect=[" + LONG_VALUE + "] op=[* 0 0] width=0 lower=0 upper=8192 verbose=2"},
};

class SettingsRules : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsRules, GiveTheseSettings)
{
    // Declared before file, so that file is destroyed first and the directory outlives the open
    // handle.
    TempDir dir;
    dir.write("settings.txt", GetParam().file);
    FilePtr file = file_open(dir.path("settings.txt").c_str(), "r");
    // Ends the test here on a failed open, before file.get() would hand a null pointer to
    // settings_read.
    ASSERT_TRUE(file);
    JobSettings settings;
    settings_defaults_set(settings);
    // The path given here is only the name for messages; the bytes come from the handle opened in
    // the temporary directory.
    EXPECT_EQ(settings_read(file.get(), "settings.txt", settings), READ_DONE);
    EXPECT_EQ(settings_summary(settings), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsRules, testing::ValuesIn(SETTINGS_CASES), case_name<SettingsCase>);

// A line over 511 characters stops the reading, whatever it is: the tail of
// a comment would otherwise be read as a setting of its own.
TEST(SettingsLongLine, IsRefusedWithItsNumber)
{
    // The first line has 2 + 498 + 15 = 515 characters, with a real key hidden behind the comment
    // text. The second has 12 + 499 + 1 = 512, just one over the limit.
    for (const std::string& line : {"# " + std::string(498, 'c') + "IMG_URLFORMAT x", "SV_RECTFILE " + LONG_VALUE + "x"}) {
        TempDir dir;
        // The empty second line is counted too, which makes the long line number 3. Different
        // verbose levels before and after it show where reading stopped.
        dir.write("settings.txt", "SV_VERBOSELEVEL 0\n\n" + line + "\nSV_VERBOSELEVEL 2\n");
        FilePtr file = file_open(dir.path("settings.txt").c_str(), "r");
        ASSERT_TRUE(file);
        JobSettings settings;
        settings_defaults_set(settings);
        // Capturing starts after the assertion that can leave the test, since GoogleTest allows
        // one stderr capture at a time and GetCapturedStderr must end it before the next round.
        testing::internal::CaptureStderr();
        EXPECT_EQ(settings_read(file.get(), "settings.txt", settings), READ_LONG_LINE);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Line 3 of \"settings.txt\" is longer than 511 characters.\n");
        EXPECT_STREQ(settings.url_format, "");
        EXPECT_EQ(settings.verbose_level, 0);
    }
}

TEST(SettingsTakeValue, LeavesDestinationAloneWithoutKey)
{
    char destination[LINE_BUFFER_SIZE] = "old";
    // The text is shorter than the key: the comparison fails at the eighth character, a blank
    // against "F". A key must be present whole.
    settings_take_value(destination, "SV_RECT value", "SV_RECTFILE");
    EXPECT_STREQ(destination, "old");
    // The whole run of mixed separators is skipped, while the inner and trailing blanks stay.
    // Trimming file names is left to settings_apply_line.
    settings_take_value(destination, "SV_RECTFILE\t \tvalue with  spaces ", "SV_RECTFILE");
    EXPECT_STREQ(destination, "value with  spaces ");
}
}  // namespace
