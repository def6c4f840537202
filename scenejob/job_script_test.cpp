// job_script_test.cpp -- the texture URL, the safety of batch-line texts and the three script
// styles, compared whole.
#include "scenejob.h"

#include "harness.h"
#include "platform.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest calls this for the last part of a test's name, as it is the fourth argument of each
// INSTANTIATE_TEST_SUITE_P below. The names in a table must be unique and hold letters and digits,
// or GoogleTest refuses the suite. A new case struct needs a member called name to work here.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// Turns each line feed of a text into the carriage return and line feed that
// a text file holds on disk.
std::string crlf(const std::string& text)
{
    // The text must have bare line feeds: a carriage return already there is kept and a second one
    // added. "a\nb" becomes "a\r\nb", and a last line without a line feed, such as ":end", stays
    // without an ending.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------- URL format and safety

struct FormatCase {
    const char* name;
    const char* format;
    // The exact value url_format_check returns, 1 or 0, since the test compares with EXPECT_EQ and
    // not for truth.
    int accepted;
};

// GoogleTest finds this overload by the type of its argument and shows the name beside a failed
// case. Without it the struct would be printed as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

// The accepted rows hold at most two conversions, all of which take a double. "%%" is plain text,
// so "100%% of %%f" counts none, and the "l" in "%010.3lf" is harmless because printf takes the
// same double with it. In "%f%e%%%g" the pair "%%" must be stepped over to find the third
// conversion, "%g". A star is refused because it would read an extra int argument, and "%Lf"
// because it would read a long double. 511 and 512 mark the two sides of the width limit.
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

// An empty fixture that just carries the parameter type. TEST_P and INSTANTIATE_TEST_SUITE_P meet
// through its name, so a renamed fixture must be renamed in both.
class UrlFormatCheck : public testing::TestWithParam<FormatCase> {};

TEST_P(UrlFormatCheck, AcceptsOnlyTwoDoubles)
{
    EXPECT_EQ(url_format_check(GetParam().format), GetParam().accepted) << GetParam().format;
}

INSTANTIATE_TEST_SUITE_P(Url, UrlFormatCheck, testing::ValuesIn(FORMAT_CASES), case_name<FormatCase>);

// One text is judged for all four kinds of field, since the same characters can be harmless in one
// place of a batch line and not in another.
struct SafetyCase {
    const char* name;
    std::string text;
    int url_safe;       // FIELD_URL
    int name_safe;      // FIELD_FILE_NAME
    int operator_safe;  // FIELD_COLOR_OPERATOR
    int command_safe;   // FIELD_RENDER_COMMAND
};

void PrintTo(const SafetyCase& c, std::ostream* os)
{
    *os << c.name;
}

// The numbers stand in the order URL, file name, colour operator, renderer command. The scripts
// below put the URL between quotes, where "&", "|", "<", ">" and "^" are plain characters, but
// write the operator and the command bare, where the interpreter would act on them. So "final|x"
// gives 1, 1, 0, 0. A double quote is refused in all four. A percent sign is refused in the
// operator alone, as "final%PATH%" with 1, 1, 0, 1 shows. The high bytes of "caf\xc3\xa9" are
// negative where char is signed, so a test for control characters must not catch them.
const SafetyCase SAFETY_CASES[] = {
    {"Plain", "http://host/a b%20c.gz?x=1&y=2", 1, 1, 0, 0},
    {"Word", "final", 1, 1, 1, 1},
    {"WordWithPercent", "final%PATH%", 1, 1, 0, 1},
    {"Empty", "", 1, 1, 1, 1},
    {"DefaultOperator", "* 0 0", 1, 1, 1, 1},
    {"SumOperator", "+ 0.6 0.4", 1, 1, 1, 1},
    {"DoubleQuote", "http://host/a\"&del *.*", 0, 0, 0, 0},
    {"LineFeed", "x\ndel *.*", 0, 0, 0, 0},
    {"CarriageReturn", "x\r", 0, 0, 0, 0},
    // Between words a tab is a blank, as the interpreter takes it.
    {"Tab", "x\ty", 0, 0, 1, 1},
    {"OperatorWithTabs", "*\t2\t3", 0, 0, 1, 1},
    {"Delete", "x\x7fy", 0, 0, 0, 0},
    {"HighByteAllowed", "caf\xc3\xa9", 1, 1, 1, 1},
    {"Ampersand", "final & del x", 1, 1, 0, 0},
    {"Pipe", "final|x", 1, 1, 0, 0},
    {"Redirection", "final > x", 1, 1, 0, 0},
    {"Input", "final < x", 1, 1, 0, 0},
    {"Caret", "fin^al", 1, 1, 0, 0},
    // Before a closing quote a backslash would escape the quote.
    {"TrailingBackslash", "C:\\dems\\", 0, 0, 1, 1},
    {"InnerBackslash", "C:\\dems\\list.txt", 1, 1, 1, 1},
    {"OperatorJoiningCommands", "* 0 0 & echo INJECTED> pwn.txt & rem", 1, 1, 0, 0},
    {"OperatorWithVariable", "* %SECRET% 0", 1, 1, 0, 1},
};

class UnsafeText : public testing::TestWithParam<SafetyCase> {};

TEST_P(UnsafeText, IsRefused)
{
    // The four checks are separate EXPECT calls, so one wrong field doesn't hide the results of
    // the others.
    const SafetyCase& c = GetParam();
    EXPECT_EQ(batch_text_is_safe(FIELD_URL, c.text), c.url_safe);
    EXPECT_EQ(batch_text_is_safe(FIELD_FILE_NAME, c.text), c.name_safe);
    EXPECT_EQ(batch_text_is_safe(FIELD_COLOR_OPERATOR, c.text), c.operator_safe);
    EXPECT_EQ(batch_text_is_safe(FIELD_RENDER_COMMAND, c.text), c.command_safe);
}

INSTANTIATE_TEST_SUITE_P(Url, UnsafeText, testing::ValuesIn(SAFETY_CASES), case_name<SafetyCase>);

// Every field doubles the percent signs; a refused text never reaches a line.
TEST(BatchText, DoublesPercentSignsAndDropsRefusedText)
{
    // In a batch file "%%" stands for one percent sign, so the job sees "a%20b" again when it
    // runs.
    EXPECT_EQ(batch_text(FIELD_URL, "http://h/a%20b"), "http://h/a%%20b");
    EXPECT_EQ(batch_text(FIELD_FILE_NAME, "dems%PATH%.txt"), "dems%%PATH%%.txt");
    EXPECT_EQ(batch_text(FIELD_COLOR_OPERATOR, "+ 0.6 0.4"), "+ 0.6 0.4");
    EXPECT_EQ(batch_text(FIELD_RENDER_COMMAND, "final%x"), "final%%x");
    // Refusal shows as an empty text. The operator "" is itself accepted in the table above, so an
    // empty result alone doesn't tell a caller that the text was refused.
    EXPECT_EQ(batch_text(FIELD_COLOR_OPERATOR, "* 0 0 > pwn.txt"), "");
    EXPECT_EQ(batch_text(FIELD_URL, "http://h/a\"b"), "");
}

// The messages name the kind of field and the text refused.
TEST(BatchTextCheck, NamesTheField)
{
    JobSettings settings;
    settings_defaults_set(settings);
    // The text serves as its own format here, which works because it holds no percent sign.
    std::snprintf(settings.color_operator, sizeof settings.color_operator, "* 0 0 > pwn.txt");
    std::snprintf(settings.dem_list_file, sizeof settings.dem_list_file, "dem\"s.txt");
    // One capture spans all the checks, so the comparison at the end also proves that the checks
    // that return 1 print nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(color_operator_check(settings), 0);
    // The C++ literal ends in a single backslash, which would stand right before the closing quote
    // in the batch line.
    EXPECT_EQ(url_safety_check("http://h/x\\"), 0);
    EXPECT_EQ(render_command_check("a|b"), 0);
    // A null command means that no renderer was asked for, so there is nothing to refuse.
    EXPECT_EQ(render_command_check(nullptr), 1);
    // The DEM list path goes into the commented style's lines only.
    EXPECT_EQ(dem_list_file_check(settings), 1);
    // Level 2 selects the commented style, whose echo lines quote the path. The same text that
    // passed a line earlier is now refused.
    settings.verbose_level = 2;
    EXPECT_EQ(dem_list_file_check(settings), 0);
    // The order of the messages is the order of the calls above. The refused text is shown
    // unchanged, so the inner quote of dem"s.txt appears as it is.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Refusing the unsafe colour operator \"* 0 0 > pwn.txt\".\n"
              "Refusing the unsafe URL \"http://h/x\\\".\n"
              "Refusing the unsafe renderer command \"a|b\".\n"
              "Refusing the unsafe file name \"dem\"s.txt\".\n");
}

TEST(BatchPercentEscape, DoublesEveryPercentSign)
{
    // Pairs already present get no special treatment: the four percent signs of the input become
    // eight, with "%%" turning into "%%%%". Escaping a text twice therefore changes it again, so
    // it must be done once per text.
    EXPECT_EQ(batch_percent_escape("a%20b%%c%"), "a%%20b%%%%c%%");
    EXPECT_EQ(batch_percent_escape("none"), "none");
}

// The upper left corner is the same for all cases and stands in the test body; a case varies the
// format and the image width.
struct TextureUrlCase {
    const char* name;
    const char* format;
    // In the units of the corner's coordinates, as half of it is added to the longitude and taken
    // from the latitude. With 0.0 the corner itself is the point.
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

class TextureUrlBuild : public testing::TestWithParam<TextureUrlCase> {};

TEST_P(TextureUrlBuild, FormatsTheCentre)
{
    const TextureUrlCase& c = GetParam();
    JobSettings settings;
    // The format is copied through "%s"; passed as the format of snprintf, its own "%f" would be
    // taken as a conversion with no argument behind it.
    std::snprintf(settings.url_format, sizeof settings.url_format, "%s", c.format);
    settings.image_width = c.image_width;
    // A leftover value shows that a failed build empties the string instead of leaving the old URL
    // in it.
    std::string url = "stale";
    testing::internal::CaptureStderr();
    // The built text has a limit of its own. "%511f" is an accepted format by the first table, yet
    // "%511fX" would give 512 characters, one more than the longest URL formed here, so the build
    // fails and returns 0.
    int built = texture_url_build(settings, -77.125, 39.0, url);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(url, c.url);
    // An empty expected URL doubles as the mark for refusal, so this table can't hold a case where
    // a build succeeds with an empty result.
    if (!c.url.empty()) {
        EXPECT_EQ(built, 1);
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(built, 0);
        // The message quotes the format as it was given, with its percent signs neither expanded
        // nor doubled.
        EXPECT_EQ(err, std::string("Cannot form the texture URL from the format \"") + c.format + "\".\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Url, TextureUrlBuild, testing::ValuesIn(TEXTURE_URL_CASES), case_name<TextureUrlCase>);

// ---------------------------------------------------------------- whole scripts

struct ScriptCase {
    const char* name;
    // 0 gives the quiet style, 2 the commented one and other values the normal one, which is why
    // the table also uses -1 and 5.
    int verbose_level;
    const char* texture_url;
    const char* dem_url;
    RectParams params;
    const char* render_command;  // null: SCENEJOBCOMMAND unset
    // Ends before the trailer, which is the same for all styles and is added by the test.
    const char* script;          // with LF line ends; on disk each is CR LF
    const char* console;         // what the writing printed
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

// The first eight numbers go to the "warp" line of the texture, and the last two to both "warp"
// lines, where the colour file gets eight zeros before them. The last number also chooses the
// DEM's treatment: 600 adds "/r" to the "relief" line, while 601 in the second record leaves it
// out. The negative numbers of that record check that signs are kept.
const RectParams PARAMS_600 = {10, 20, 30, 40, 50, 60, 70, 80, 900, 600};
const RectParams PARAMS_601 = {-1, 2, -3, 4, -5, 6, -7, 8, 901, 601};

// A successful job reaches "goto end" and so jumps over the error text, while a failed check
// enters at ":error". The last line has no line feed, and the file on disk must end that way too.
const char* const TRAILER_TEXT =
    "@echo.\n@echo Scenery creation successfully completed.\ngoto end\n:error\n@echo.\n"
    "@echo An error occurred during the scenery creation.\n:end";

// The cases cover what differs between the styles. ".GZ" is unpacked in the quiet style but
// fetched as a plain file in the normal one. The quiet style adds "> nul" to most commands, but
// not to "unzip", whose output is already redirected into the elevation file. With a lower case
// ".zip" the normal style still has "@" before the fetch and "unzip" lines. Percent signs in URLs
// and in the renderer command come out doubled, as "%41.gz" to "%%41.gz". The console stays empty
// except in the commented style.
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

TEST_P(JobScript, IsWrittenByteForByte)
{
    // The elevations -100 and 2000 set below appear in the "tint" line, and the three file names
    // in the commented style's console lines. The operator "* 0 0" in the expected texts comes
    // from the defaults.
    const ScriptCase& c = GetParam();
    TempDir dir;
    JobSettings settings;
    settings_defaults_set(settings);
    settings.verbose_level = c.verbose_level;
    settings.lower_elevation = -100;
    settings.upper_elevation = 2000;
    settings.config_path = "conf.txt";
    std::snprintf(settings.dem_list_file, sizeof settings.dem_list_file, "dems.txt");
    std::snprintf(settings.rect_file, sizeof settings.rect_file, "rect.txt");
    FilePtr script = file_open(dir.path("SCENEJOB.BAT").c_str(), "w");
    ASSERT_TRUE(script);
    // The capture starts after the file is open and ends before it is closed, so the compared
    // console text is that of the two writing calls.
    testing::internal::CaptureStdout();
    // The two calls write to the same open file, so their order is the order of the script. The
    // first takes the texture URL, whose fetch comes first in each expected text; the second takes
    // the DEM URL, the record and the renderer command.
    job_script_begin(script.get(), settings, c.texture_url);
    job_script_finish(script.get(), settings, c.dem_url, c.params, c.render_command);
    // Moves text still held in the stdio buffer to the captured stream before it is read.
    std::fflush(stdout);
    std::string console = testing::internal::GetCapturedStdout();
    // The file must be closed before it is read back, as its last lines may still be in the
    // buffer. A failed close ends the test here, since a comparison with an incomplete file would
    // tell nothing.
    ASSERT_EQ(file_close_output(script), 1);
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), crlf(std::string(c.script) + TRAILER_TEXT));
    EXPECT_EQ(console, c.console);
}

INSTANTIATE_TEST_SUITE_P(Script, JobScript, testing::ValuesIn(SCRIPT_CASES), case_name<ScriptCase>);

// The DEM fetch line each style writes for a URL ending.
struct DemFormCase {
    const char* name;
    const char* dem_url;
    // The three texts are the local file name that the fetch line saves to, which decides whether
    // an unpacking step has to follow.
    const char* quiet;
    const char* normal;
    const char* commented;
};

void PrintTo(const DemFormCase& c, std::ostream* os)
{
    *os << c.name;
}

// The quiet style knows ".gz" and ".GZ", the other two just ".gz". For zip, all three know ".zip"
// and ".ZIP". Mixed case counts as a plain file in all styles. "gz" and "" are shorter than an
// ending, so they check that the comparison doesn't reach before the start of the URL.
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

// The whole job of a style for a DEM URL and a record, as written to disk.
std::string written_job(int verbose_level, const std::string& dem_url, const RectParams& params,
                        const char* render_command)
{
    // The directory lives until the function returns, so the job is read into a string before it
    // goes.
    TempDir dir;
    JobSettings settings;
    settings_defaults_set(settings);
    settings.verbose_level = verbose_level;
    FilePtr script = file_open(dir.path("SCENEJOB.BAT").c_str(), "w");
    // The commented style prints to the console, and the capture keeps that out of the test
    // output. Its text is dropped below. GoogleTest allows one capture of stdout at a time, so a
    // caller must not hold one around this function.
    testing::internal::CaptureStdout();
    job_script_begin(script.get(), settings, "http://t/x.gif");
    job_script_finish(script.get(), settings, dem_url, params, render_command);
    testing::internal::GetCapturedStdout();
    // Closing writes out what is still buffered; the read in the next line depends on it.
    file_close_output(script);
    return dir.read("SCENEJOB.BAT");
}

// The file name after the DEM URL's closing quote in a written job.
std::string dem_target(int verbose_level, const std::string& dem_url)
{
    // The record and the missing renderer have no part in the fetch line, so fixed values will do.
    std::string text = written_job(verbose_level, dem_url, PARAMS_600, nullptr);
    // The URL is looked up as given, although the job doubles percent signs, so a URL with a
    // percent sign would not be found. The trailing space belongs to the pattern and puts the
    // position right on the file name.
    std::string quoted = "\"" + dem_url + "\" ";
    std::size_t at = text.find(quoted);
    // This text equals no expected name, so a missing line shows up as a clear mismatch and not as
    // an exception from substr.
    if (at == std::string::npos) return "<no fetch line>";
    at += quoted.size();
    // The name ends at a space in the quiet style, where "> nul" follows, and at the carriage
    // return in the others. From a line ending in "h/a.gz" elevation.gz > nul the result is
    // "elevation.gz".
    return text.substr(at, text.find_first_of(" \r", at) - at);
}

TEST_P(DemForm, FollowsTheEnding)
{
    // Each call writes a job of its own in a new directory, so the three styles can't affect each
    // other.
    EXPECT_EQ(dem_target(0, GetParam().dem_url), GetParam().quiet);
    EXPECT_EQ(dem_target(1, GetParam().dem_url), GetParam().normal);
    EXPECT_EQ(dem_target(2, GetParam().dem_url), GetParam().commented);
}

INSTANTIATE_TEST_SUITE_P(Script, DemForm, testing::ValuesIn(DEM_FORM_CASES), case_name<DemFormCase>);

// The DEM list path in the commented style's echo lines has its percent
// signs doubled, so the job prints it as it is; the console shows it as it is.
TEST(JobScriptText, DemListPathPercentDoubledInEchoLines)
{
    TempDir dir;
    JobSettings settings;
    settings_defaults_set(settings);
    settings.verbose_level = 2;
    // snprintf turns each "%%" of this literal into one sign, so the setting holds
    // "my%PATH%dems.txt".
    std::snprintf(settings.dem_list_file, sizeof settings.dem_list_file, "my%%PATH%%dems.txt");
    FilePtr script = file_open(dir.path("SCENEJOB.BAT").c_str(), "w");
    ASSERT_TRUE(script);
    testing::internal::CaptureStdout();
    job_script_begin(script.get(), settings, "http://t/x.gif");
    job_script_finish(script.get(), settings, "http://d/a.zip", PARAMS_600, nullptr);
    std::fflush(stdout);
    std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(file_close_output(script), 1);
    // This is a plain string and not a format, so its "%%" are two signs, as they must stand in
    // the file. The line ends in CR LF because the file is compared as it is on disk; the console
    // text below has a bare line feed.
    const std::string fetch_echo =
        "@echo Get the zipped elevation file from the server specified in \"my%%PATH%%dems.txt\".\r\n";
    EXPECT_NE(dir.read("SCENEJOB.BAT").find(fetch_echo), std::string::npos);
    EXPECT_NE(console.find("Name of the DEM list file being used: \"my%PATH%dems.txt\".\n"), std::string::npos);
}

TEST(JobStyle, FollowsVerboseLevel)
{
    // 0 and 2 are special values and not the ends of a scale: 3 and -1 both fall back to the
    // normal style.
    EXPECT_EQ(job_style(0), STYLE_QUIET);
    EXPECT_EQ(job_style(2), STYLE_COMMENTED);
    EXPECT_EQ(job_style(1), STYLE_NORMAL);
    EXPECT_EQ(job_style(3), STYLE_NORMAL);
    EXPECT_EQ(job_style(-1), STYLE_NORMAL);
}


// ---------------------------------------------------------------- the styles agree

// The steps of a written job: each line that runs a program or deletes a
// file, without its "@", its arguments and redirections, and whether the
// error check line follows it.  Echo lines, labels and the trailer are left
// out.
std::vector<std::string> job_steps(int verbose_level, const std::string& dem_url, const RectParams& params)
{
    // A renderer command is passed so that the last step, "solvane.exe", is part of the
    // comparison.
    std::string text = written_job(verbose_level, dem_url, params, "final");
    // Cuts the job at the trailer. Its "goto end" and its labels are not echo lines and would
    // otherwise be taken for steps.
    text = text.substr(0, text.find("@echo.\r\n@echo Scenery creation"));
    std::vector<std::string> steps;
    std::size_t start = 0;
    while (start < text.size()) {
        // With the trailer gone, its last line ":end", the one without a line ending, is gone too.
        // The search therefore finds an end for each remaining line, which the loop needs to move
        // forward.
        std::size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end - start);
        start = end + 2;
        // Compared before the "@" is removed, as this line has it in all styles. The check belongs
        // to the step before it, and the guard keeps back() off an empty list.
        if (line == "@if errorlevel 1 goto error") {
            if (!steps.empty()) steps.back() += " (checked)";
            continue;
        }
        // The quiet style hides its commands with "@" and the others mostly don't, so it has to go
        // before the steps can be compared.
        if (line[0] == '@') line.erase(0, 1);
        if (line.compare(0, 4, "echo") == 0) continue;
        // Keeps the text up to the first space, but for "del" the search starts at index 4, behind
        // "del ", so that the file name stays. "grab /f ..." gives "grab", "del elevation. > nul"
        // gives "del elevation.", and "del color.tga" has no further space and is kept whole.
        steps.push_back(line.substr(0, line.find(' ', line.compare(0, 3, "del") == 0 ? 4 : 0)));
    }
    return steps;
}

// The three styles differ on purpose only in how they show the steps: each
// runs the same programs, in the same order, with the same error checks,
// for every form of the DEM fetch and both kinds of DEM.  The commented
// style alone checks the deletion of "elevation.".
TEST(JobStyles, RunTheSameStepsWithTheSameChecks)
{
    // The endings are lower case because the styles treat ".GZ" differently, and their steps would
    // then rightly differ.
    for (const char* dem_url : {"h/a.gz", "h/a.zip", "h/a.dem"}) {
        for (const RectParams& params : {PARAMS_600, PARAMS_601}) {
            std::vector<std::string> normal = job_steps(1, dem_url, params);
            std::vector<std::string> quiet = job_steps(0, dem_url, params);
            std::vector<std::string> commented = job_steps(2, dem_url, params);
            // Two empty lists would be equal, so this stops a failure to read the steps from
            // passing as agreement.
            ASSERT_FALSE(normal.empty());
            EXPECT_EQ(quiet, normal) << dem_url;
            // Taken by reference, as the one permitted difference is removed in the list itself
            // before the comparison.
            for (std::string& step : commented) {
                if (step == "del elevation. (checked)") step = "del elevation.";
            }
            EXPECT_EQ(commented, normal) << dem_url;
        }
    }
    // The loop shows just that the styles agree, which they would also do if all three lost the
    // same step. This fixes the full list for one of them. The deletions, "mkscene" and
    // "solvane.exe" stand without a check.
    EXPECT_EQ(job_steps(1, "h/a.gz", PARAMS_600),
              (std::vector<std::string>{"grab (checked)", "grab (checked)", "gzip (checked)", "relief (checked)",
                                        "del elevation.", "tint (checked)", "unpal (checked)", "warp (checked)",
                                        "warp (checked)", "blend (checked)", "del color.tga", "del txt.tga",
                                        "del texture.gif", "mkscene", "solvane.exe"}));
}
}  // namespace
