// command_parse_test.cpp -- taking batch lines apart.
#include "command_parse.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Feeds whole lines to command_parse_line and compares the JobCommand that comes back with tables
// of expected fields. One table covers plain commands and refusals, the other the "if" forms,
// where the guarded command is checked as well. Each table drives one parameterized test, and a
// row's name becomes part of its test's name. Two plain tests at the end cover "if" lines that
// must be refused, among them one nested far past the limit. Standard error is captured wherever a
// refusal is expected, since that is where its message goes.
struct ParseCase {
    const char* name;
    const char* line;
    CommandKind kind;
    bool echoed;
    const char* text;
    std::vector<std::string> words;
    // An empty path here, as in the two below, means that the stream is not redirected.
    const char* stdout_path;
    bool stdout_append;
    const char* stderr_path;
    const char* stdin_path;
};

// The lines of the scenery batch job in its three styles, and the forms of
// the same commands that the platform's interpreter also takes.
const ParseCase PARSE_CASES[] = {
    {"BlankLine", "   ", COMMAND_EMPTY, true, "", {}, "", false, "", ""},
    {"AtSignAlone", "@", COMMAND_EMPTY, false, "", {}, "", false, "", ""},
    {"Label", ":error", COMMAND_LABEL, false, "error", {}, "", false, "", ""},
    {"LabelAfterBlanksWithText", "  :End trailing words", COMMAND_LABEL, false, "End", {}, "", false, "", ""},
    {"Remark", "rem grab /f x > nul", COMMAND_REM, true, "", {}, "", false, "", ""},
    {"EchoText", "@echo Unzip the elevation file.", COMMAND_ECHO, false, "Unzip the elevation file.", {},
     "", false, "", ""},
    // Only the one blank after "echo" is taken; the quotes are printed.
    {"EchoKeepsQuotesAndInnerBlanks", "echo  say \"a  b\" ", COMMAND_ECHO, true, " say \"a  b\" ", {}, "",
     false, "", ""},
    {"EchoDot", "@echo.", COMMAND_ECHO, false, "", {}, "", false, "", ""},
    {"EchoDotWithText", "echo.text", COMMAND_ECHO, true, "text", {}, "", false, "", ""},
    {"EchoUpperCase", "@ECHO Hi", COMMAND_ECHO, false, "Hi", {}, "", false, "", ""},
    {"EchoOff", "@echo off", COMMAND_ECHO_STATE, false, "off", {}, "", false, "", ""},
    {"EchoOnMixedCase", "echo On ", COMMAND_ECHO_STATE, true, "on", {}, "", false, "", ""},
    {"EchoAlone", "echo", COMMAND_ECHO_STATE, true, "", {}, "", false, "", ""},
    // The blank before ">" stays part of the text, as on the platform.
    {"EchoRedirected", "echo hi > out.txt", COMMAND_ECHO, true, "hi ", {}, "out.txt", false, "", ""},
    {"EchoCaretEscapes", "echo a^&b^>c", COMMAND_ECHO, true, "a&b>c", {}, "", false, "", ""},
    {"Goto", "goto end", COMMAND_GOTO, true, "end", {}, "", false, "", ""},
    {"GotoWithColon", "GOTO :Error", COMMAND_GOTO, true, "Error", {}, "", false, "", ""},
    {"GotoWithoutLabel", "goto", COMMAND_INVALID, true, "No batch label specified to GOTO command.", {}, "",
     false, "", ""},
    {"DelTrailingDot", "@del elevation. > nul", COMMAND_DEL, false, "", {"elevation."}, "nul", false, "", ""},
    {"DelSkipsSwitches", "del /q a.tga \"b c.tga\"", COMMAND_DEL, true, "", {"a.tga", "b c.tga"}, "", false,
     "", ""},
    {"DelWithoutName", "del /q", COMMAND_INVALID, true, "The syntax of the command is incorrect.", {}, "",
     false, "", ""},
    {"ExitWithCode", "exit /b 3", COMMAND_EXIT, true, "", {"/b", "3"}, "", false, "", ""},
    {"ProgramQuietStyle", "@grab /f \"file:///s/texture 1.gif\" texture.gif > nul", COMMAND_RUN, false, "",
     {"grab", "/f", "file:///s/texture 1.gif", "texture.gif"}, "nul", false, "", ""},
    {"ProgramNormalStyle", "relief elevation. elevation.tga /r", COMMAND_RUN, true, "",
     {"relief", "elevation.", "elevation.tga", "/r"}, "", false, "", ""},
    {"ProgramOutputIntoFile", "@unzip -p elevation.zip > elevation", COMMAND_RUN, false, "",
     {"unzip", "-p", "elevation.zip"}, "elevation", false, "", ""},
    {"ProgramBlendOperator", "blend txt.tga color.tga texture.tga * 0 0 18", COMMAND_RUN, true, "",
     {"blend", "txt.tga", "color.tga", "texture.tga", "*", "0", "0", "18"}, "", false, "", ""},
    {"ProgramNameQuoted", "\"my prog\" a", COMMAND_RUN, true, "", {"my prog", "a"}, "", false, "", ""},
    // An empty pair of quotes is an empty argument.
    {"ProgramEmptyArgument", "prog \"\" b", COMMAND_RUN, true, "", {"prog", "", "b"}, "", false, "", ""},
    // "echo" glued to other letters is a program's name, not the command.
    {"ProgramNamedLikeEcho", "echoes x", COMMAND_RUN, true, "", {"echoes", "x"}, "", false, "", ""},
    // Redirection signs inside quotes are text.
    {"ProgramQuotedRedirectSigns", "prog \"a>b\" \"c|d\"", COMMAND_RUN, true, "", {"prog", "a>b", "c|d"},
     "", false, "", ""},
    {"ProgramAllRedirections", "prog <in.txt >>log.txt 2> err.txt x", COMMAND_RUN, true, "", {"prog", "x"},
     "log.txt", true, "err.txt", "in.txt"},
    {"ProgramHandleOne", "prog a 1>out", COMMAND_RUN, true, "", {"prog", "a"}, "out", false, "", ""},
    // A digit glued to a word is part of it, not a handle.
    {"ProgramDigitInWord", "prog a1>out", COMMAND_RUN, true, "", {"prog", "a1"}, "out", false, "", ""},
    {"ProgramQuotedTarget", "prog > \"my file\"", COMMAND_RUN, true, "", {"prog"}, "my file", false, "", ""},
    {"RedirectionOnly", "> made.txt", COMMAND_EMPTY, true, "", {}, "made.txt", false, "", ""},
    {"RedirectionWithoutTarget", "prog >", COMMAND_INVALID, true, "The syntax of the command is incorrect.",
     {}, "", false, "", ""},
    {"CommandChainRefused", "prog a & del b", COMMAND_INVALID, true,
     "This interpreter runs one command a line: \"&\" and \"|\" are not supported.", {}, "", false, "", ""},
    {"PipeRefused", "prog | more", COMMAND_INVALID, true,
     "This interpreter runs one command a line: \"&\" and \"|\" are not supported.", {}, "", false, "", ""},
    {"StreamJoinRefused", "prog 2>&1", COMMAND_INVALID, true,
     "This interpreter does not join streams (\">&\").", {}, "", false, "", ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. A failing row is then shown as its batch line and not as a dump of the struct's
// bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.line;
}

// Holds no state; it only ties the ParseCase parameter to the suite name that TEST_P and the
// instantiation share.
class CommandParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CommandParse, TakesTheLineApart)
{
    const ParseCase& c = GetParam();
    JobCommand command;
    // Capturing starts before the parse, because a refusal prints its message while the line is
    // being taken apart. GetCapturedStderr must follow to end the capture and restore the stream.
    testing::internal::CaptureStderr();
    int parsed = command_parse_line(c.line, command);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(command.kind, c.kind);
    // Checked for refused lines too: command_parse_line sets echoed after it has reset the
    // command, so "@" still counts there.
    EXPECT_EQ(command.echoed, c.echoed);
    // For a refused line the row's words are empty, which shows that nothing half-parsed is left:
    // "prog a & del b" must not leave "prog" behind.
    EXPECT_EQ(command.words, c.words);
    if (c.kind == COMMAND_INVALID) {
        // A refused line's text is its message.
        EXPECT_EQ(parsed, 0);
        // The comparison is exact, so a message printed twice or without its line end fails.
        EXPECT_EQ(err, std::string(c.text) + "\n");
        return;
    }
    EXPECT_EQ(parsed, 1);
    // A line that can run must print nothing while it is parsed.
    EXPECT_EQ(err, "");
    EXPECT_EQ(command.text, c.text);
    // The command's side is a std::string, so this compares characters and not pointers.
    EXPECT_EQ(command.stdout_path, c.stdout_path);
    EXPECT_EQ(command.stdout_append, c.stdout_append);
    EXPECT_EQ(command.stderr_path, c.stderr_path);
    EXPECT_EQ(command.stdin_path, c.stdin_path);
}

// The generator makes names such as Lines/CommandParse.TakesTheLineApart/BlankLine. GoogleTest
// takes only letters, digits and underscores there and wants each name once, so a new row needs a
// name of its own without blanks or dashes.
INSTANTIATE_TEST_SUITE_P(Lines, CommandParse, testing::ValuesIn(PARSE_CASES),
                         [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// One "if" line with the outer test it should give and, in the then_ fields, the command it
// guards. The row's test decides whether level or path is compared; the other holds a filler
// value.
struct IfCase {
    const char* name;
    const char* line;
    IfTest test;
    bool negate;
    int level;
    const char* path;
    CommandKind then_kind;
    const char* then_text;
    std::vector<std::string> then_words;
    const char* then_stdout;
};

// In NestedIf the expected then_kind is COMMAND_IF: the table looks one level deep, so the inner
// test's level 2 and its "goto end" are not compared.
const IfCase IF_CASES[] = {
    {"ErrorCheckLine", "@if errorlevel 1 goto error", IF_ERRORLEVEL, false, 1, "", COMMAND_GOTO, "error", {},
     ""},
    {"NotErrorlevelUpperCase", "IF NOT ERRORLEVEL 9009 echo found", IF_ERRORLEVEL, true, 9009, "",
     COMMAND_ECHO, "found", {}, ""},
    // The redirection belongs to the command that the test guards.
    {"ErrorlevelProgramRedirected", "if errorlevel 0 prog a > nul", IF_ERRORLEVEL, false, 0, "", COMMAND_RUN, "",
     {"prog", "a"}, "nul"},
    {"ExistQuoted", "if exist \"a b.tga\" del \"a b.tga\"", IF_EXIST, false, 0, "a b.tga", COMMAND_DEL, "",
     {"a b.tga"}, ""},
    {"NestedIf", "if not exist x if errorlevel 2 goto end", IF_EXIST, true, 0, "x", COMMAND_IF, "", {}, ""},
};

// A second overload for the other row type, found by GoogleTest in the same way.
void PrintTo(const IfCase& c, std::ostream* os)
{
    *os << c.line;
}

// The TEST_P cases run as Lines/IfParse, while the plain TESTs below run as IfParse without this
// fixture. A filter of IfParse.* therefore picks only the plain ones.
class IfParse : public testing::TestWithParam<IfCase> {};

TEST_P(IfParse, TakesTheTestAndItsCommand)
{
    const IfCase& c = GetParam();
    JobCommand command;
    // ASSERT rather than EXPECT, since the fields below mean nothing if the line was refused or is
    // no "if".
    ASSERT_EQ(command_parse_line(c.line, command), 1);
    ASSERT_EQ(command.kind, COMMAND_IF);
    EXPECT_EQ(command.test, c.test);
    EXPECT_EQ(command.negate, c.negate);
    if (c.test == IF_ERRORLEVEL) EXPECT_EQ(command.level, c.level);
    else EXPECT_EQ(command.path, c.path);
    // Must stop the test when it fails, because the next line takes element 0, which an empty
    // vector does not have.
    ASSERT_EQ(command.then_command.size(), 1u);
    const JobCommand& then_command = command.then_command[0];
    EXPECT_EQ(then_command.kind, c.then_kind);
    EXPECT_EQ(then_command.text, c.then_text);
    EXPECT_EQ(then_command.words, c.then_words);
    // For "if errorlevel 0 prog a > nul" this is "nul", which shows that the redirection went to
    // the guarded program.
    EXPECT_EQ(then_command.stdout_path, c.then_stdout);
}

INSTANTIATE_TEST_SUITE_P(Lines, IfParse, testing::ValuesIn(IF_CASES),
                         [](const testing::TestParamInfo<IfCase>& info) { return info.param.name; });

// Forms of "if" this interpreter refuses, rather than guessing at them.
TEST(IfParse, RefusesWhatItCannotTest)
{
    // In order: a word where the number belongs, a digit followed by a letter, no command after
    // the test, a comparison that is neither test, no file name, and a guarded command that is
    // itself refused. The last shows that a failure inside the recursion refuses the whole line.
    for (const char* line : {"if errorlevel goto end", "if errorlevel 1x goto end", "if errorlevel 1",
                             "if a==b goto end", "if exist", "if errorlevel 1 prog & del x"}) {
        JobCommand command;
        // Captured anew for each line, so a message from one line cannot satisfy the check for the
        // next.
        testing::internal::CaptureStderr();
        EXPECT_EQ(command_parse_line(line, command), 0) << line;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(command.kind, COMMAND_INVALID) << line;
        EXPECT_FALSE(err.empty()) << line;
    }
}

// A line of thousands of nested tests is refused, not run into a stack overflow.
TEST(IfParse, RefusesDeepNesting)
{
    std::string line;
    // Far beyond MAX_IF_NESTING, so the parse must stop at the 33rd "if" and never reach "echo
    // deep".
    for (int i = 0; i < 5000; ++i) line += "if errorlevel 0 ";
    line += "echo deep";
    JobCommand command;
    testing::internal::CaptureStderr();
    EXPECT_EQ(command_parse_line(line, command), 0);
    // The message is expected once although 32 outer levels also fail: they pass the 0 up without
    // printing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Too many \"if\" commands in one line.\n");
    EXPECT_EQ(command.kind, COMMAND_INVALID);
    // The refused command object is used again on purpose: two levels are within the limit, and
    // nothing of the refusal may remain in it.
    EXPECT_EQ(command_parse_line("if errorlevel 0 if errorlevel 0 echo two", command), 1);
    EXPECT_EQ(command.kind, COMMAND_IF);
}

}  // namespace
