// lines_test.cpp -- the lines of scenejob's text files.
#include "scenejob.h"

#include "harness.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes each case's bytes to a file in a temporary directory and reads it back through
// text_line_read until the status is no longer LINE_READ. The lines collected, the final status
// and the exact stderr text are then compared. A case whose too_long is 0 must end in LINE_END
// without a message; otherwise that number must appear in the refusal.
struct LinesCase {
    const char* name;
    std::string file;                 // the file's bytes
    std::vector<std::string> lines;   // the lines read (before the refused one), without line ends
    long too_long;                    // the number of a line refused, or 0
};

void PrintTo(const LinesCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string BOM = "\xEF\xBB\xBF";
const std::string FULL(511, 'a');

const LinesCase LINES_CASES[] = {
    {"Empty", "", {}, 0},
    {"LastLineWithoutLineEnd", "one\r\ntwo", {"one", "two"}, 0},
    {"EmptyLinesKept", "\n\r\n\n", {"", "", ""}, 0},
    {"LoneCarriageReturnKept", "a\rb\n", {"a\rb"}, 0},
    {"ByteOrderMarkBeforeFirstLine", BOM + "key value\n" + BOM + "x\n", {"key value", BOM + "x"}, 0},
    {"ByteOrderMarkAlone", BOM, {""}, 0},
    {"LinesOf511Characters", FULL + "\r\n" + FULL, {FULL, FULL}, 0},
    {"ByteOrderMarkCountsAfterFirstLine", FULL + "\r\n" + BOM + FULL, {FULL}, 2},
    {"LineOf511AfterByteOrderMark", BOM + FULL + "\nnext", {FULL, "next"}, 0},
    {"LineOf512Refused", "first\n" + FULL + "b\nlast\n", {"first"}, 2},
};

class TextLines : public testing::TestWithParam<LinesCase> {};

TEST_P(TextLines, AreReadWholeOrRefused)
{
    const LinesCase& c = GetParam();
    TempDir dir;
    dir.write("file.txt", c.file);
    FilePtr file = file_open(dir.path("file.txt").c_str(), "r");
    ASSERT_TRUE(file);
    TextLineReader reader = {file.get(), "file.txt"};
    char line[LINE_BUFFER_SIZE];
    std::vector<std::string> lines;
    LineStatus status;
    testing::internal::CaptureStderr();
    while ((status = text_line_read(reader, line)) == LINE_READ) lines.push_back(line);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.too_long) {
        EXPECT_EQ(status, LINE_TOO_LONG);
        EXPECT_EQ(err, "Line " + std::to_string(c.too_long) + " of \"file.txt\" is longer than 511 characters.\n");
    } else {
        EXPECT_EQ(status, LINE_END);
        EXPECT_EQ(err, "");
    }
    EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Lines, TextLines, testing::ValuesIn(LINES_CASES),
                         [](const testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

}  // namespace
