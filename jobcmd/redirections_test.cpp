// redirections_test.cpp -- the redirections of a command.
#include "redirections.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct StripCase {
    const char* name;
    const char* text;
    const char* cleaned;
    // An empty path means that the stream is not redirected.
    const char* stdout_path;
    bool stdout_append;
    const char* stderr_path;
    const char* stdin_path;
    const char* refused;  // the message, or null when the command can run
};

// Worked out by hand: each redirection and its target leave the text, the
// blanks around them stay.
const StripCase STRIP_CASES[] = {
    {"NoRedirection", "prog a b", "prog a b", "", false, "", "", nullptr},
    {"StandardErrorHandle", "prog a 2>err x", "prog a  x", "", false, "err", "", nullptr},
    {"AppendWithBlank", "prog >> \"log file\" x", "prog  x", "log file", true, "", "", nullptr},
    {"InputAndOutputGlued", "prog<in>out", "prog", "out", false, "", "in", nullptr},
    {"QuotedSignsKeptWithQuotes", "prog \"a > b\"", "prog \"a > b\"", "", false, "", "", nullptr},
    {"CaretEscapesSign", "echo a^>b^^c", "echo a>b^c", "", false, "", "", nullptr},
    {"TrailingCaretDropped", "prog ^", "prog ", "", false, "", "", nullptr},
    {"LastTargetWins", "prog > a > b", "prog  ", "b", false, "", "", nullptr},
    {"AppendStandardErrorRefused", "prog 2>> e", "", "", false, "", "",
     "This interpreter does not append standard error (\"2>>\").\n"},
    {"InputWithoutTarget", "prog <", "", "", false, "", "", "The syntax of the command is incorrect.\n"},
    {"ChainRefused", "a && b", "", "", false, "", "",
     "This interpreter runs one command a line: \"&\" and \"|\" are not supported.\n"},
};

// Lets googletest show the command text when a row fails; it must stay in the namespace of
// StripCase to be found.
void PrintTo(const StripCase& c, std::ostream* os)
{
    *os << c.text;
}

class RedirectionsStrip : public testing::TestWithParam<StripCase> {};

TEST_P(RedirectionsStrip, TakesTheRedirectionsOut)
{
    const StripCase& c = GetParam();
    // A new command for each row, so no path is left over from another one.
    JobCommand command;
    std::string cleaned;
    // Refusals print their message to standard error, so the capture has to start before the call.
    testing::internal::CaptureStderr();
    int stripped = redirections_strip(c.text, command, cleaned);
    std::string err = testing::internal::GetCapturedStderr();
    // A refused command stops partway, so its cleaned text and paths are not compared; those
    // columns carry no expectation.
    if (c.refused) {
        EXPECT_EQ(stripped, 0);
        EXPECT_EQ(err, c.refused);
        return;
    }
    EXPECT_EQ(stripped, 1);
    // A command that can run must print nothing.
    EXPECT_EQ(err, "");
    EXPECT_EQ(cleaned, c.cleaned);
    EXPECT_EQ(command.stdout_path, c.stdout_path);
    EXPECT_EQ(command.stdout_append, c.stdout_append);
    EXPECT_EQ(command.stderr_path, c.stderr_path);
    EXPECT_EQ(command.stdin_path, c.stdin_path);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, RedirectionsStrip, testing::ValuesIn(STRIP_CASES),
                         [](const testing::TestParamInfo<StripCase>& info) { return info.param.name; });

TEST(NullDevice, IgnoresCaseAndTrailingDotOrColon)
{
    for (const char* name : {"nul", "NUL", "Nul.", "nul:"}) EXPECT_EQ(name_is_null_device(name), 1) << name;
    // Only trailing dots are cut, so "nul.txt" stays a file, as does a name with a folder in
    // front; the empty name covers the checks before each pop_back.
    for (const char* name : {"null", "nul.txt", "./nul", ""}) EXPECT_EQ(name_is_null_device(name), 0) << name;
}


}  // namespace
