// jobcmd_cli_test.cpp -- the batch interpreter run on batch files, as scenejob runs it.
//
// The batch files start argdump ("argdump CODE ARGS..." prints each argument
// in brackets and ends with CODE) by its full path, written "@ARGDUMP@" in
// the tables below; "@DIR@" is the folder the job runs in.
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// "@DIR@/" is the folder followed by the platform's separator.
std::string fill_in(const std::string& text, const TempDir& dir)
{
    const std::string folder = dir.root().string();
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    return replace_all(replace_all(replace_all(text, "@ARGDUMP@", ARGDUMP_PATH), "@DIR@/", folder + separator),
                       "@DIR@", folder);
}

// Lines joined with CR LF, the last one without a line end, as scenejob
// writes its jobs.
std::string crlf_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size()) text += "\r\n";
    }
    return text;
}

// The end of every scenery job.
const std::vector<std::string> TRAILER = {
    "@echo.",
    "@echo Scenery creation successfully completed.",
    "goto end",
    ":error",
    "@echo.",
    "@echo An error occurred during the scenery creation.",
    ":end",
};

std::vector<std::string> with_trailer(std::vector<std::string> lines)
{
    lines.insert(lines.end(), TRAILER.begin(), TRAILER.end());
    return lines;
}

const char* const NOT_RECOGNIZED =
    "is not recognized as an internal or external command, operable program or batch file.\n";

struct JobCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> params;  // after "/c job.bat"
    int exit_code;
    std::string out;
    std::string err;
};

const JobCase JOB_CASES[] = {
    // After ":error" the job ends with the failing program's exit code.
    {"FailingStepEndsAtErrorWithItsCode",
     with_trailer({"@\"@ARGDUMP@\" 0 first", "@if errorlevel 1 goto error", "\"@ARGDUMP@\" 7 second",
                   "@if errorlevel 1 goto error", "@\"@ARGDUMP@\" 0 never"}),
     {}, 7,
     "[first]\n\njobcmd> \"@ARGDUMP@\" 7 second\n[second]\n\nAn error occurred during the scenery creation.\n",
     ""},
    {"SuccessfulJobEndsWithZero", with_trailer({"@\"@ARGDUMP@\" 0 a > nul", "@if errorlevel 1 goto error"}), {},
     0, "\nScenery creation successfully completed.\n\njobcmd> goto end\n", ""},
    // After "goto end" the job ends with the code of the program run last:
    // a missing renderer's 9009 (its low byte, 49, on POSIX systems).  The
    // chain's own renderer sits beside jobcmd, so the line names another.
    {"MissingRendererAfterLastCheck",
     with_trailer({"@\"@ARGDUMP@\" 0 a", "@if errorlevel 1 goto error", "@no-such-renderer.exe scene.scy -final"}), {},
     exit_code_as_reported(9009), "[a]\n\nScenery creation successfully completed.\n\njobcmd> goto end\n", std::string("'no-such-renderer.exe' ") + NOT_RECOGNIZED},
    // "echo" and "goto" keep the error level; "del" sets it to 0, also for
    // a file that is not there.
    {"EchoAndGotoKeepTheErrorLevel", {"@\"@ARGDUMP@\" 4", "@echo kept", "@goto next", ":next"}, {}, 4, "kept\n",
     ""},
    {"DelOfMissingFileSetsZero", {"@\"@ARGDUMP@\" 4", "@del missing.tga"}, {}, 0, "",
     "Could Not Find @DIR@/missing.tga\n"},
    {"IfErrorlevelIsAtLeast",
     {"@\"@ARGDUMP@\" 2", "@if errorlevel 3 echo three", "@if errorlevel 2 echo two", "@if errorlevel 1 echo one",
      "@if not errorlevel 3 echo below three"},
     {}, 2, "two\none\nbelow three\n", ""},
    {"UnknownProgramSetsNineThousandNine", {"@no-such-program a", "@if errorlevel 9009 echo 9009"}, {}, exit_code_as_reported(9009),
     "9009\n", std::string("'no-such-program' ") + NOT_RECOGNIZED},
    {"MissingLabelEndsTheJob", {"@\"@ARGDUMP@\" 0", "goto nowhere", "@echo not reached"}, {}, 1,
     "\njobcmd> goto nowhere\n", "The system cannot find the batch label specified - nowhere\n"},
    {"LabelsIgnoreLetterCase", {"@goto END", "@echo skipped", ":End", "@echo here"}, {}, 0, "here\n", ""},
    // A jump searches on from the start of the file too.
    {"JumpBackwards", {"@goto first", ":second", "@echo second", "@goto :eof", ":first", "@echo first",
                       "@goto second"},
     {}, 0, "first\nsecond\n", ""},
    {"EchoForms", {"echo.", "@echo.", "@echo  two blanks", "@echo off", "echo not echoed", "echo", "@echo on", "echo"},
     {}, 0, "\njobcmd> echo.\n\n\n two blanks\nnot echoed\nECHO is off.\n\njobcmd> echo\nECHO is on.\n", ""},
    {"PercentSigns", {"@\"@ARGDUMP@\" 0 100%% \"%1\" \"%JOBCMD_TEST_VALUE%\""}, {"first param"}, 0,
     "[100%]\n[first param]\n[from the environment]\n", ""},
    {"OutputToNulInAnyCase", {"@\"@ARGDUMP@\" 0 a > nul", "@\"@ARGDUMP@\" 0 b >NUL", "@echo c > Nul"}, {}, 0, "",
     ""},
    {"ExitWithCode", {"@exit /b 3", "@echo not reached"}, {}, 3, "", ""},
    {"CommandChainRefused", {"@\"@ARGDUMP@\" 0 a & echo b", "@echo not reached"}, {}, 1, "",
     "This interpreter runs one command a line: \"&\" and \"|\" are not supported.\n"},
};

void PrintTo(const JobCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobRun : public testing::TestWithParam<JobCase> {};

TEST_P(JobRun, EndsWithTheErrorLevel)
{
    const JobCase& c = GetParam();
    TempDir dir;
    dir.write("job.bat", fill_in(crlf_lines(c.lines), dir));
    std::vector<std::string> args = {"/c", "job.bat"};
    args.insert(args.end(), c.params.begin(), c.params.end());
    ProgramRun run = run_program(JOBCMD_PATH, args, dir, {{"JOBCMD_TEST_VALUE", "from the environment"}});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, fill_in(c.out, dir));
    EXPECT_EQ(run.err, fill_in(c.err, dir));
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobRun, testing::ValuesIn(JOB_CASES),
                         [](const testing::TestParamInfo<JobCase>& info) { return info.param.name; });

// The job names its files as the platform does: "elevation." is
// "elevation", and letter case does not matter for existing files.
TEST(JobFiles, DelFollowsTheNameRules)
{
    TempDir dir;
    dir.write("elevation", "dem");
    dir.write("TXT.TGA", "tga");
    dir.write("keep.tga", "tga");
    dir.write("job.bat", "@del elevation. > nul\r\ndel txt.tga\r\n");
    ProgramRun run = run_program(JOBCMD_PATH, {"/c", "job.bat"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"job.bat", "keep.tga"}));
}

TEST(JobFiles, RedirectionsWriteFiles)
{
    TempDir dir;
    dir.write("job.bat", fill_in("@\"@ARGDUMP@\" 0 one > out.txt\r\n"
                                 "@\"@ARGDUMP@\" 0 two >> OUT.TXT\r\n"
                                 "@echo text> echo.txt\r\n"
                                 "@echo more>>echo.txt\r\n"
                                 "@missing-program 2> err.txt\r\n"
                                 "@\"@ARGDUMP@\" 0 three > elevation.\r\n",
                                 dir));
    ProgramRun run = run_program(JOBCMD_PATH, {"/c", "job.bat"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // argdump's output is text, as the platform writes it.
    EXPECT_EQ(dir.read_text("out.txt"), "[one]\n[two]\n");
    // The interpreter's own output is text: CR LF line ends.
    EXPECT_EQ(dir.read("echo.txt"), "text\r\nmore\r\n");
    EXPECT_EQ(dir.read("err.txt"), "'missing-program' is not recognized as an internal or external command, "
                                  "operable program or batch file.\r\n");
    EXPECT_EQ(dir.read_text("elevation"), "[three]\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"echo.txt", "elevation", "err.txt", "job.bat", "out.txt"}));
}

// scenejob writes "SCENEJOB.BAT" and runs "scenejob.bat"; line ends may be
// LF alone, and the last line needs none.
TEST(JobFiles, FindsTheBatchFileIgnoringCase)
{
    TempDir dir;
    dir.write("SCENEJOB.BAT", "@echo first\n@echo last");
    ProgramRun run = run_program(JOBCMD_PATH, {"/c", "scenejob.bat"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "first\nlast\n");
    EXPECT_EQ(run.err, "");
}

TEST(JobFiles, RedirectionIntoMissingFolderFails)
{
    TempDir dir;
    dir.write("job.bat", fill_in("@\"@ARGDUMP@\" 0 a > no/such/file\r\n@echo done", dir));
    ProgramRun run = run_program(JOBCMD_PATH, {"/c", "job.bat"}, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "done\n");
    EXPECT_EQ(run.err, "Cannot open \"no/such/file\" for standard output.\n");
}

// jobcmd's own exit codes, in the order of its checks.
TEST(JobcmdExit, UsageAndMissingBatchFile)
{
    TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"/c"}, std::vector<std::string>{"/k", "job.bat"}}) {
        ProgramRun usage = run_program(JOBCMD_PATH, args, dir);
        EXPECT_EQ(usage.exit_code, 10);
        EXPECT_EQ(usage.out, "");
        EXPECT_NE(usage.err.find("Usage: jobcmd /c batchfile [parameters]\n"), std::string::npos) << usage.err;
    }
    ProgramRun missing = run_program(JOBCMD_PATH, {"/c", "missing.bat"}, dir);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Cannot open the batch file \"missing.bat\".\n");
}

}  // namespace
