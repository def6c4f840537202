// grab_test.cpp -- the command line and the progress bar.
#include "grab.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks the command-line parser, the escaping of blanks in a URL and the text of the progress bar
// against fixed results, without running a transfer. Two tables drive the parser and bar tests:
// each row becomes a test of its own, named after its first field. A new case there needs only a
// new row, while the URL checks are written out directly.
struct ArgumentsCase {
    const char* name;
    std::vector<const char*> args;  // after the program name
    bool accepted;
    bool progress;
    const char* url;
    const char* target;
    // Rows that leave out the last two values expect the defaults, so they also check that parsing
    // without these options keeps them.
    long low_speed_limit = LOW_SPEED_LIMIT;
    long low_speed_time = LOW_SPEED_SECONDS;
};

// The refused rows fail at different points. "/q" is no known switch, so it ends the option loop
// and three words remain where two are required. A final "--low-speed-time" has no next argument
// to take as its value, and "--low-speed=5" matches neither full option name, so the loop stops
// before "/f" is seen.
const ArgumentsCase ARGUMENTS_CASES[] = {
    {"NormalStyle", {"/f", "http://h/t.gif", "texture.gif"}, true, false, "http://h/t.gif", "texture.gif"},
    {"CommentedStyle", {"/p", "/f", "ftp://h/e.gz", "elevation.gz"}, true, true, "ftp://h/e.gz", "elevation.gz"},
    {"SwitchesInOtherOrderAndCase", {"-F", "/P", "file:///a b", "elevation."}, true, true, "file:///a b",
     "elevation."},
    {"NoArguments", {}, false, false, "", ""},
    {"WithoutFetchSwitch", {"/p", "http://h/x", "x"}, false, false, "", ""},
    {"TargetMissing", {"/f", "http://h/x"}, false, false, "", ""},
    {"OneWordTooMany", {"/f", "http://h/x", "x", "y"}, false, false, "", ""},
    {"UnknownSwitchTakenAsUrl", {"/f", "/q", "http://h/x", "x"}, false, false, "", ""},
    {"EmptyUrl", {"/f", "", "x"}, false, false, "", ""},
    {"EmptyTarget", {"/f", "http://h/x", ""}, false, false, "", ""},
    {"LowSpeedOptionsBothForms", {"--low-speed-limit=10", "/p", "--low-speed-time", "3", "/f", "http://h/x", "x"},
     true, true, "http://h/x", "x", 10, 3},
    {"LowSpeedZeroNeverGivesUp", {"--low-speed-time=0", "/f", "http://h/x", "x"}, true, false, "http://h/x", "x",
     LOW_SPEED_LIMIT, 0},
    {"LowSpeedHugeIsClamped", {"--low-speed-limit=99999999999999", "/f", "http://h/x", "x"}, true, false,
     "http://h/x", "x", 2147483647, LOW_SPEED_SECONDS},
    {"LowSpeedNotANumber", {"--low-speed-limit=fast", "/f", "http://h/x", "x"}, false, false, "", ""},
    {"LowSpeedNegative", {"--low-speed-time=-5", "/f", "http://h/x", "x"}, false, false, "", ""},
    {"LowSpeedEmpty", {"--low-speed-time=", "/f", "http://h/x", "x"}, false, false, "", ""},
    {"LowSpeedValueMissing", {"/f", "--low-speed-time"}, false, false, "", ""},
    {"OptionAfterFetchSwitch", {"/f", "--low-speed-time=5", "http://h/x", "x"}, true, false, "http://h/x", "x",
     LOW_SPEED_LIMIT, 5},
    {"UnknownLongOption", {"--low-speed=5", "/f", "http://h/x", "x"}, false, false, "", ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failures then show the case name instead of raw bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* os)
{
    *os << c.name;
}

class GrabArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(GrabArguments, TakesTheCommandLineApart)
{
    const ArgumentsCase& c = GetParam();
    // The parser starts at index 1, so a program name must fill index 0.
    std::vector<const char*> argv = {"grab"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    GrabOptions options;
    ASSERT_EQ(grab_arguments_parse(static_cast<int>(argv.size()), argv.data(), options), c.accepted ? 1 : 0);
    // A refused command line leaves options unassigned, so there is nothing more to compare.
    if (!c.accepted) return;
    EXPECT_EQ(options.progress, c.progress);
    EXPECT_EQ(options.url, c.url);
    EXPECT_EQ(options.target, c.target);
    EXPECT_EQ(options.low_speed_limit, c.low_speed_limit);
    EXPECT_EQ(options.low_speed_time, c.low_speed_time);
}

// The names become part of the test names, so they must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(CommandLines, GrabArguments, testing::ValuesIn(ARGUMENTS_CASES),
                         [](const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.name; });

TEST(UrlForTransfer, WritesBlanksAsPercentTwenty)
{
    EXPECT_EQ(url_for_transfer("file:///s/dem file.gz"), "file:///s/dem%20file.gz");
    // Leading, trailing and doubled blanks are each escaped, none trimmed or merged.
    EXPECT_EQ(url_for_transfer(" a  b "), "%20a%20%20b%20");
    // An escape already present stays as it is: "%" is not turned into "%25".
    EXPECT_EQ(url_for_transfer("http://h/a%20b?x=1&y=2"), "http://h/a%20b?x=1&y=2");
}

struct ProgressCase {
    const char* name;
    // 64 bits are needed: for 3000000000 of 6000000000 bytes the bar computes 3000000000 * 30 /
    // 6000000000 = 15 filled characters.
    long long received;
    long long total;
    const char* text;
};

// 30 characters between the brackets: 1 of 3 bytes fills 10 of them and is 33%.
const ProgressCase PROGRESS_CASES[] = {
    {"Start", 0, 200, "[..............................]   0% 0 of 200 bytes"},
    {"OneThird", 1, 3, "[##########....................]  33% 1 of 3 bytes"},
    {"Complete", 200, 200, "[##############################] 100% 200 of 200 bytes"},
    {"MoreThanAnnouncedIsFull", 300, 200, "[##############################] 100% 200 of 200 bytes"},
    {"UnknownTotal", 12345, 0, "12345 bytes"},
    {"UnknownTotalNegative", 7, -1, "7 bytes"},
    // Beyond 4 GB, the products must not overflow.
    {"LargeFile", 3000000000LL, 6000000000LL,
     "[###############...............]  50% 3000000000 of 6000000000 bytes"},
};

void PrintTo(const ProgressCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgressBar : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressBar, ShowsTheShare)
{
    const ProgressCase& c = GetParam();
    EXPECT_EQ(progress_bar_text(c.received, c.total), c.text);
}

INSTANTIATE_TEST_SUITE_P(Bars, ProgressBar, testing::ValuesIn(PROGRESS_CASES),
                         [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

}  // namespace
