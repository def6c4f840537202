// Black-box tests of scenejob: every exit code in the order of its checks,
// what the batch file holds afterwards, and the run of the job.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Stdout starts with this text even when a run is refused. A test that expects BANNER alone
// therefore also shows that the interpreter was not started, since argdump would have added its
// own lines.
const std::string BANNER = "\nSolvane's SCENEJOB\n";

// The whole text is compared byte for byte and is expected on stderr, while the banner goes to
// stdout.
const std::string USAGE =
    "Version 5.0\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n"
    "\nTo retrieve the files for a landscape visualization.\n\n"
    "Usage: scenejob_30meter ULlong ULlat [ULavglat]\n"
    "       (for 7.5 minute quadrangles)\n\n"
    "   or: scenejob_3arcsecond ULlong ULlat [ULavglat]\n"
    "       (for 1 degree quadrangles of all of the US)\n\n"
    "parameters:\n"
    "              ULlong: upper left corner longitude (west negative)\n"
    "               ULlat: upper left corner latitude\n"
    " ULavglat (optional): latitude to base the rectification upon\n\n"
    "To let Solvane render automatically, use the following command\n"
    "before calling SCENEJOB:\n\n"
    "SET SCENEJOBCOMMAND=final\n\n";

// What argdump prints when it runs as the command interpreter.
const std::string JOB_RUN = "[scenejob.bat]\n";

// The two conversions of the URL format take longitude, then latitude, of the middle of the
// picture. Half of SV_IMAGEWIDTH is added to the corner's longitude and taken from its latitude:
// for -77.125 39 that gives -77.125 + 0.0625 = -77.0625 and 39 - 0.0625 = 38.9375, the numbers in
// NORMAL_JOB.
const std::string SETTINGS =
    "# scenery of one quadrangle\n"
    "IMG_URLFORMAT http://photo.example/?x=%.4f&y=%.4f\n"
    "SV_IMAGEWIDTH 0.125\n"
    "SV_DEMLISTFILE dems.txt\n"
    "SV_RECTFILE rect.txt\n";

// One header line, then records with fields separated by tabs and CR LF line ends. The first
// record serves the runs that succeed; the second has a double quote in its URL and is reached
// only by asking for corner -78 40.
const std::string DEM_LIST =
    "name\tstate\tlong\tlat\tscale\turl\r\n"
    "Hagerstown\tMD\t-77.125\t39\t24K\thttp://dem.example/hagerstown.dem.gz\r\n"
    "Unsafe\tMD\t-78\t40\t24K\thttp://dem.example/a\"&del *.*\r\n";

// A record is a latitude, eight corner coordinates, then the width and height that end a warp
// line. The second record differs from the first in both width (700) and height (480), so a test
// can tell which of the two an average latitude of 38.5 replaces.
const std::string RECT =
    "39 10 20 630 25 5 590 640 600 640 600\r\n"
    "38.5 0 0 0 0 0 0 0 0 700 480\r\n";

// The normal-style job for -77.125 39 with the settings above.
const std::string NORMAL_JOB =
    "grab /f \"http://photo.example/?x=-77.0625&y=38.9375\" texture.gif\r\n"
    "@if errorlevel 1 goto error\r\n"
    "grab /f \"http://dem.example/hagerstown.dem.gz\" elevation.gz\r\n"
    "@if errorlevel 1 goto error\r\n"
    "gzip -d elevation.gz\r\n"
    "@if errorlevel 1 goto error\r\n"
    "relief elevation. elevation.tga /r\r\n"
    "@if errorlevel 1 goto error\r\n"
    "del elevation.\r\n"
    "tint elevation.tga palette.tga color.tga 0 8192\r\n"
    "@if errorlevel 1 goto error\r\n"
    "unpal texture.gif txt.tga\r\n"
    "@if errorlevel 1 goto error\r\n"
    "warp txt.tga txt.tga 10 20 630 25 5 590 640 600 640 600\r\n"
    "@if errorlevel 1 goto error\r\n"
    "warp color.tga color.tga 0 0 0 0 0 0 0 0 640 600\r\n"
    "@if errorlevel 1 goto error\r\n"
    "blend txt.tga color.tga texture.tga * 0 0 18\r\n"
    "@if errorlevel 1 goto error\r\n"
    "del color.tga\r\n"
    "del txt.tga\r\n"
    "del texture.gif\r\n"
    "mkscene elevation.tga texture.tga scene.scy\r\n"
    "@echo.\r\n@echo Scenery creation successfully completed.\r\ngoto end\r\n:error\r\n@echo.\r\n"
    "@echo An error occurred during the scenery creation.\r\n:end";

// The texture fetch step alone, as a failed lookup leaves the file.
const std::string TEXTURE_STEP =
    "grab /f \"http://photo.example/?x=-77.0625&y=38.9375\" texture.gif\r\n"
    "@if errorlevel 1 goto error\r\n";

// These must be the names that write_inputs creates, because with_inputs adds them to every
// expected folder listing.
const std::vector<std::string> INPUTS = {"conf.txt", "dems.txt", "rect.txt"};

// Builds the expected listing of a folder: the given names plus the input files. The list is taken
// by value, so the caller's copy stays as it was.
std::vector<std::string> with_inputs(std::vector<std::string> names)
{
    names.insert(names.end(), INPUTS.begin(), INPUTS.end());
    // Vectors compare element by element, so the order matters. The sort is by character code:
    // "SCENEJOB.BAT" comes before "conf.txt", but "scenejob.bat" comes after "rect.txt".
    std::sort(names.begin(), names.end());
    return names;
}

// A folder holding the settings file and both lookup files.
void write_inputs(const TempDir& dir, const std::string& extra_settings = "")
{
    // The extra lines come last because a later line for the same key replaces the earlier one.
    // That is how a test overrides, say, IMG_URLFORMAT without repeating the other settings.
    // SETTINGS ends with a line feed, so the extra text starts on a line of its own.
    dir.write("conf.txt", SETTINGS + extra_settings);
    dir.write("dems.txt", DEM_LIST);
    dir.write("rect.txt", RECT);
}

// The environment of a run: the settings file, argdump as the interpreter,
// no renderer command.
EnvChanges job_env(EnvChanges changes = {})
{
    // The settings path is relative, so it is found only because the program runs in the test's
    // own folder. SCENEJOBCOMMAND is listed with no value, rather than left out, so that one set
    // in the tester's environment cannot add a renderer line to the job.
    EnvChanges env = {{"SCENEJOBCONFPATH", std::string("conf.txt")},
                      {"COMSPEC", std::string(ARGDUMP_PATH)},
                      {"SCENEJOBCOMMAND", std::nullopt}};
    // Assignment lets a test's change win over the default of the same name; an insert would keep
    // the default. A change to nullopt stays in the map and so unsets the variable.
    for (const auto& change : changes) env[change.first] = change.second;
    return env;
}

// ---------------------------------------------------------------- 10

TEST(ScenejobUsage, FewerThanTwoParametersPrintUsage)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-77.125"}}) {
        TempDir dir;
        // The settings variable is unset as well, which alone would end the run with 2. Exit code
        // 10 thus shows that the parameters are counted before the settings are looked for.
        ProgramRun run = run_program(SCENEJOB_PATH, args, dir, job_env({{"SCENEJOBCONFPATH", std::nullopt}}));
        EXPECT_EQ(run.exit_code, 10);
        EXPECT_EQ(run.out, BANNER);
        EXPECT_EQ(run.err, USAGE);
        // Not even an empty batch file is left behind.
        EXPECT_TRUE(dir.names().empty());
    }
}

// ---------------------------------------------------------------- 2

TEST(ScenejobSettings, UnsetVariable)
{
    TempDir dir;
    write_inputs(dir);
    // All input files are in place, so the unset variable is the only thing that can stop the run.
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env({{"SCENEJOBCONFPATH", std::nullopt}}));
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err,
              "Cannot find environment variable SCENEJOBCONFPATH.\n"
              "Make sure it points to the configuration file.\n");
    // The listing has no SCENEJOB.BAT: the settings are checked before the batch file is created.
    EXPECT_EQ(dir.names(), with_inputs({}));
}

TEST(ScenejobSettings, MissingFile)
{
    TempDir dir;
    write_inputs(dir);
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env({{"SCENEJOBCONFPATH", std::string("none.txt")}}));
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err,
              "Cannot read configuration file \"none.txt\".\n"
              "Make sure the environment variable SCENEJOBCONFPATH points to a valid file.\n");
    EXPECT_EQ(dir.names(), with_inputs({}));
}

// ---------------------------------------------------------------- 3

TEST(ScenejobScriptFile, CannotBeCreated)
{
    TempDir dir;
    write_inputs(dir);
    // A folder with the batch file's name makes opening it for writing fail for every user,
    // whereas a read-only file would not stop a test run as root.
    std::filesystem::create_directory(dir.root() / "SCENEJOB.BAT");
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "Cannot open output file \"SCENEJOB.BAT\".\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.root() / "SCENEJOB.BAT"));
}

// ---------------------------------------------------------------- 4

TEST(ScenejobUrlFormat, FormatAskingForAStringIsRefused)
{
    TempDir dir;
    // The program supplies floating-point numbers, so a %s in the format would make the formatting
    // read a number as a pointer to text. Such a format has to be refused before it is used.
    write_inputs(dir, "IMG_URLFORMAT http://photo.example/%s%f\n");
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.out, BANNER);  // nothing was run
    EXPECT_EQ(run.err, "Cannot form the texture URL from the format \"http://photo.example/%s%f\".\n");
    EXPECT_EQ(dir.names(), with_inputs({"SCENEJOB.BAT"}));
    // The batch file exists but is empty: it is opened before the URL is formed, and nothing is
    // written until the URL is accepted.
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), "");
}

TEST(ScenejobUrlFormat, UrlOver511CharactersIsRefused)
{
    TempDir dir;
    write_inputs(dir, "IMG_URLFORMAT http://photo.example/%500f\n");
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "Cannot form the texture URL from the format \"http://photo.example/%500f\".\n");
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), "");
}

// ---------------------------------------------------------------- 5

TEST(ScenejobUnsafeUrl, TextureUrlWithQuote)
{
    TempDir dir;
    // The URL stands between double quotes in the grab line. A quote inside it would end the
    // argument early, and the text after the & would run as a command of its own.
    write_inputs(dir, "IMG_URLFORMAT http://photo.example/\" & del *.* & \"\n");
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "Refusing the unsafe URL \"http://photo.example/\" & del *.* & \"\".\n");
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), "");
}

TEST(ScenejobUnsafeUrl, DemUrlWithQuoteLeavesTextureStep)
{
    TempDir dir;
    write_inputs(dir);
    ProgramRun run = run_program(SCENEJOB_PATH, {"-78", "40"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "Refusing the unsafe URL \"http://dem.example/a\"&del *.*\".\n");
    EXPECT_EQ(dir.read("SCENEJOB.BAT"),
              "grab /f \"http://photo.example/?x=-77.9375&y=39.9375\" texture.gif\r\n"
              "@if errorlevel 1 goto error\r\n");
}

// ---------------------------------------------------------------- 1 (lookups)

struct LookupFailureCase {
    const char* name;
    // Appended to SETTINGS, so a key given here overrides the usual value.
    std::string extra_settings;
    std::vector<std::string> args;
    // The complete stderr text, not just its start.
    std::string err;
};

// googletest finds this function by the type of its argument, so it has to stay in the namespace
// of the struct. Without it a failure message would show the struct as raw bytes.
void PrintTo(const LookupFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case breaks one lookup. A value of blanks alone counts as an empty file name and does not
// fall back to the earlier dems.txt. In the last case latitude 39 has a record, but the optional
// average latitude 37 has none, and that too ends the run. The messages print coordinates with
// five decimals, however they were typed.
const LookupFailureCase LOOKUP_FAILURES[] = {
    {"EmptyDemListPath", "SV_DEMLISTFILE   \n", {"-77.125", "39"}, "Cannot open DEM list file \"\".\n"},
    {"CornerNotInDemList", "", {"-77.25", "39"},
     "Cannot locate Lon -77.25000, Lat 39.00000 in DEM list file \"dems.txt\".\n"},
    {"MissingRectFile", "SV_RECTFILE nofile.txt\n", {"-77.125", "39"},
     "Cannot open rectification parameter file \"nofile.txt\".\n"},
    {"AvgLatitudeNotInRectFile", "", {"-77.125", "39", "37"},
     "Cannot locate rectification parameters for 37.00000 in \"rect.txt\".\n"},
};

// The fixture holds no state; it only carries the parameter to the test body.
class ScenejobLookupFailure : public testing::TestWithParam<LookupFailureCase> {};

TEST_P(ScenejobLookupFailure, LeavesOnlyTheTextureStep)
{
    TempDir dir;
    write_inputs(dir, GetParam().extra_settings);
    ProgramRun run = run_program(SCENEJOB_PATH, GetParam().args, dir, job_env());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, BANNER);  // the job was not run
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_EQ(dir.names(), with_inputs({"SCENEJOB.BAT"}));
    std::string script = dir.read("SCENEJOB.BAT");
    // The comparison starts after the URL, which differs between the cases as the longitude does,
    // and runs to the end of the file. It therefore also proves that no later step was written.
    EXPECT_EQ(script.substr(script.find("\" texture.gif")), "\" texture.gif\r\n@if errorlevel 1 goto error\r\n");
}

// The prefix registers these tests as Scenejob/ScenejobLookupFailure, which keeps them apart from
// the plain TEST of the same suite name below. The names made by the lambda must be unique and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenejob, ScenejobLookupFailure, testing::ValuesIn(LOOKUP_FAILURES),
                         [](const testing::TestParamInfo<LookupFailureCase>& info) { return info.param.name; });

// At level 2 each file is named on the console before it is searched, so the DEM list appears
// although the lookup in it fails, and the rectification file, whose turn comes later, does not.
// The picture's centre is -77.25 + 0.0625 = -77.1875.
TEST(ScenejobLookupFailure, CommentedStyleNamesFilesBeforeTheLookups)
{
    TempDir dir;
    write_inputs(dir, "SV_VERBOSELEVEL 2\n");
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.25", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, BANNER +
                           "Name of the configuration file being used: \"conf.txt\".\n"
                           "Name of the DEM list file being used: \"dems.txt\".\n");
    EXPECT_EQ(run.err, "Cannot locate Lon -77.25000, Lat 39.00000 in DEM list file \"dems.txt\".\n");
    EXPECT_EQ(dir.read("SCENEJOB.BAT"),
              "@echo This file created by Vostrand's SCENEJOB.\r\n"
              "@echo Get the GIF texture file from the Internet.\r\n"
              "grab /p /f \"http://photo.example/?x=-77.1875&y=38.9375\" texture.gif\r\n"
              "@if errorlevel 1 goto error\r\n");
}

// ---------------------------------------------------------------- 6

TEST(ScenejobUnsafeCommand, RendererCommandJoiningCommandsIsRefused)
{
    TempDir dir;
    write_inputs(dir);
    // The command ends up on the renderer's line of the job ("final" gives "solvane.exe scene.scy
    // -final"), where the & would start a second command.
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir,
                                 job_env({{"SCENEJOBCOMMAND", std::string("final & del *.tga")}}));
    EXPECT_EQ(run.exit_code, 6);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "Refusing the unsafe renderer command \"final & del *.tga\".\n");
    // The refusal comes before the DEM fetch is written, so only the texture step is in the file.
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), TEXTURE_STEP);
}

// ---------------------------------------------------------------- 8

// The colour operator stands unquoted in the blend line: a word that joins,
// redirects or names a variable would change what the job runs.
TEST(ScenejobUnsafeOperator, OperatorJoiningCommandsIsRefused)
{
    // One operator for each kind of danger: & joins commands, > redirects output and %...% is
    // replaced by a variable's value. The loop variable is a std::string, not a pointer to
    // characters, so that the + below can join it to literals.
    for (const std::string op : {"* 0 0 & echo INJECTED> pwn.txt & rem", "* 0 0 > pwn.txt", "* %SECRET% 0"}) {
        TempDir dir;
        write_inputs(dir, "SV_COLOROPERATOR " + op + "\n");
        ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
        EXPECT_EQ(run.exit_code, 8) << op;
        EXPECT_EQ(run.out, BANNER);  // nothing was run
        EXPECT_EQ(run.err, "Refusing the unsafe colour operator \"" + op + "\".\n");
        // The exact listing also shows that no pwn.txt was made.
        EXPECT_EQ(dir.names(), with_inputs({"SCENEJOB.BAT"}));
        EXPECT_EQ(dir.read("SCENEJOB.BAT"), TEXTURE_STEP);
    }
}

// ---------------------------------------------------------------- 9

// The commented style names the DEM list file between the double quotes of
// its echo lines; a quote in the name would end them.
TEST(ScenejobUnsafeFileName, DemListPathWithQuoteInCommentedStyle)
{
    TempDir dir;
    // On systems that forbid a double quote in file names the DEM list could not be created, and
    // the run would fail for another reason.
    if (!dir.accepts_name("dem\"s.txt")) GTEST_SKIP() << "no file name holds a double quote here";
    write_inputs(dir, "SV_DEMLISTFILE dem\"s.txt\nSV_VERBOSELEVEL 2\n");
    dir.write("dem\"s.txt", DEM_LIST);
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 9);
    EXPECT_EQ(run.out, BANNER +
                           "Name of the configuration file being used: \"conf.txt\".\n"
                           "Name of the DEM list file being used: \"dem\"s.txt\".\n");
    EXPECT_EQ(run.err, "Refusing the unsafe file name \"dem\"s.txt\".\n");
    // The commented style's texture step never mentions "elevation", so its absence shows that the
    // job stopped before the DEM fetch.
    EXPECT_EQ(dir.read("SCENEJOB.BAT").find("elevation"), std::string::npos);

    // The other styles do not write the name: the job runs.
    TempDir normal;
    // Only the verbosity differs from the run above, which ties the refusal to the commented
    // style.
    write_inputs(normal, "SV_DEMLISTFILE dem\"s.txt\n");
    normal.write("dem\"s.txt", DEM_LIST);
    ProgramRun normal_run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, normal, job_env());
    EXPECT_EQ(normal_run.exit_code, 0);
    EXPECT_EQ(normal.read("SCENEJOB.BAT"), NORMAL_JOB);
}

// ---------------------------------------------------------------- 7

TEST(ScenejobWriteError, FullDiskIsReported)
{
    // /dev/full can be opened for writing, but writes to it fail as on a full disk.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    TempDir dir;
    write_inputs(dir);
    // Through the link the opening succeeds and only the writing fails, which separates exit code
    // 7 from 3. With buffered output such an error may not appear until the data is flushed or the
    // file is closed.
    std::filesystem::create_symlink("/dev/full", dir.root() / "SCENEJOB.BAT");
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 7);
    EXPECT_EQ(run.out, BANNER);  // a job that could not be written is not run
    EXPECT_EQ(run.err, "Cannot write output file \"SCENEJOB.BAT\".\n");
}

// ---------------------------------------------------------------- 1 (run)

TEST(ScenejobRun, InterpreterEndingNonZero)
{
    TempDir dir;
    write_inputs(dir);
    // argdump as the interpreter: it shows its arguments and ends with 1.
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir,
                                 job_env({{"COMSPEC", std::string(ARGDUMP_PATH)}, {"ARGDUMP_EXIT_CODE", "1"}}));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, BANNER + "[/c]\n[scenejob.bat]\n");
    // A failed lookup also ends with 1; this message is what tells a job that ran and failed from
    // one that was never run.
    EXPECT_EQ(run.err, "The batch job \"scenejob.bat\" ended with exit code 1.\n");
    // The job stays on disk after it has failed.
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), NORMAL_JOB);
}

// Without a usable COMSPEC the default interpreter runs the job; its fetch
// of a file that does not exist fails.
TEST(ScenejobRun, MissingInterpreterFallsBackToDefault)
{
    // The three values are a variable that is not set, one that names no existing program, and one
    // that is set but empty.
    for (const std::optional<std::string>& comspec : {std::optional<std::string>(std::nullopt),
                                                      std::optional<std::string>("no-such-interpreter"),
                                                      std::optional<std::string>("")}) {
        TempDir dir;
        // Here the job's commands are really carried out, so its first fetch has to fail without a
        // network. The job then jumps to its error label and no later step runs.
        write_inputs(dir, "IMG_URLFORMAT file:///no/such/photo/%f/%f.gif\n");
        ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env({{"COMSPEC", comspec}}));
        EXPECT_EQ(run.exit_code, 1);
        const std::string message = "The batch job \"scenejob.bat\" ended with exit code 1.\n";
        // The job's own programs may write to stderr first, so only the end of the text is
        // compared. This check has to come before the subtraction below, which would wrap around
        // if the text were shorter than the message.
        ASSERT_GE(run.err.size(), message.size());
        EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message);
        // The job's own output follows the banner, so only the start is compared.
        EXPECT_EQ(run.out.substr(0, BANNER.size()), BANNER);
    }
}

// A stale "scenejob.bat" beside the new "SCENEJOB.BAT" (two files where
// names keep their letter case) must not run instead of the job written.
TEST(ScenejobRun, StaleJobOfOtherLetterCaseDoesNotRun)
{
    TempDir dir;
    write_inputs(dir);
    dir.write("SCENEJOB.BAT", "@echo an older job\r\n");
    dir.write("scenejob.bat", "@evil stale\r\n");
    // Where names ignore letter case, the second write replaced the first and this read returns
    // the stale text. The skip leaves the whole test, including the second half below.
    if (dir.read("SCENEJOB.BAT") != "@echo an older job\r\n") GTEST_SKIP() << "file names ignore letter case here";
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 0);
    // The job is started under its upper-case name, because here the usual lower-case name would
    // pick the stale file.
    EXPECT_EQ(run.out, BANNER + "[SCENEJOB.BAT]\n");
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), NORMAL_JOB);
    EXPECT_EQ(dir.read("scenejob.bat"), "@evil stale\r\n");

    // Alone, the file of the other letter case is the job's file: it is
    // rewritten and run under its usual name.
    TempDir alone;
    write_inputs(alone);
    alone.write("scenejob.bat", "@evil stale\r\n");
    run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, alone, job_env());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER + JOB_RUN);
    // Only the lower-case name is listed: the existing file was reused, with no second one made
    // beside it.
    EXPECT_EQ(alone.names(), with_inputs({"scenejob.bat"}));
    EXPECT_EQ(alone.read("scenejob.bat"), NORMAL_JOB);
}

// ---------------------------------------------------------------- files as saved

// Settings and lookups as people save them: with a byte-order mark, a blank
// after a file name, a DEM list copied from a terminal.  Files that work
// without them work as before.
struct SavedFileCase {
    const char* name;
    std::string settings;  // replaces SETTINGS
    std::string dem_list;  // replaces DEM_LIST
    std::string rect;      // replaces RECT
    // 0 means the full NORMAL_JOB is written and run; any other value means the run stopped with
    // only the texture step in the file.
    int exit_code;
    std::string err;
};

void PrintTo(const SavedFileCase& c, std::ostream* os)
{
    *os << c.name;
}

// The UTF-8 byte-order mark. It is joined to other text with + because a hex escape takes in every
// hex digit after it: "\xBF" directly followed by "39" in one literal would be read as a single,
// too large escape.
const std::string BOM = "\xEF\xBB\xBF";

// ByteOrderMarkBeforeFirstKey drops the comment line so that the mark touches IMG_URLFORMAT; a
// mark that was not removed would spoil the key. The hint about tabs counts lines from 1, header
// included, and appears only if the blank-separated line holds the wanted corner: the last case
// lists -77.25 and gets the plain message. The cases copy SETTINGS, DEM_LIST, RECT and BOM while
// the program starts, so those must be defined above this table.
const SavedFileCase SAVED_FILE_CASES[] = {
    {"AsToday", SETTINGS, DEM_LIST, RECT, 0, ""},
    {"ByteOrderMarkBeforeFirstKey", BOM + SETTINGS.substr(SETTINGS.find('\n') + 1), DEM_LIST, RECT, 0, ""},
    {"ByteOrderMarkInEveryFile", BOM + SETTINGS, BOM + DEM_LIST, BOM + RECT, 0, ""},
    {"BlanksAfterFileNames",
     "IMG_URLFORMAT http://photo.example/?x=%.4f&y=%.4f\nSV_IMAGEWIDTH 0.125\nSV_DEMLISTFILE dems.txt \t \n"
     "SV_RECTFILE rect.txt \r\n",
     DEM_LIST, RECT, 0, ""},
    {"DemListSeparatedByBlanks", SETTINGS,
     "name state long lat scale url\nHagerstown MD  -77.125 39 24K http://dem.example/hagerstown.dem.gz\n", RECT,
     1,
     "Cannot locate Lon -77.12500, Lat 39.00000 in DEM list file \"dems.txt\".\n"
     "Line 2 holds that corner with its fields separated by blanks: the fields of a DEM list are separated by "
     "tabs.\n"},
    {"DemListOfOtherCornersSeparatedByBlanks", SETTINGS,
     "name state long lat scale url\nHagerstown MD -77.25 39 24K http://dem.example/hagerstown.dem.gz\n", RECT, 1,
     "Cannot locate Lon -77.12500, Lat 39.00000 in DEM list file \"dems.txt\".\n"},
};

class ScenejobSavedFiles : public testing::TestWithParam<SavedFileCase> {};

TEST_P(ScenejobSavedFiles, RunAsWritten)
{
    const SavedFileCase& c = GetParam();
    TempDir dir;
    dir.write("conf.txt", c.settings);
    dir.write("dems.txt", c.dem_list);
    dir.write("rect.txt", c.rect);
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.err);
    if (c.exit_code == 0) {
        EXPECT_EQ(run.out, BANNER + JOB_RUN);
        EXPECT_EQ(dir.read("SCENEJOB.BAT"), NORMAL_JOB);
    } else {
        EXPECT_EQ(run.out, BANNER);
        EXPECT_EQ(dir.read("SCENEJOB.BAT"), TEXTURE_STEP);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenejob, ScenejobSavedFiles, testing::ValuesIn(SAVED_FILE_CASES),
                         [](const testing::TestParamInfo<SavedFileCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- 11

// A line over 511 characters in any of the three files is refused with the
// file and the line number, and nothing runs: its pieces would change the
// job (the tail of a comment a live URL format, the tail of a record a
// record for another corner).
struct LongLineCase {
    const char* name;
    // One of the three names made by write_inputs, so that the long text replaces a good file.
    std::string file;  // the file with the long line
    std::string text;  // its content
    std::string err;
    // Decides whether the test expects the texture step in the batch file or no batch file at all.
    bool script_created;  // the settings are read before SCENEJOB.BAT is made
};

void PrintTo(const LongLineCase& c, std::ostream* os)
{
    *os << c.name;
}

// 2 + 498 + 38 = 538 characters before the line feed, so the line is too long although it is only
// a comment.
const std::string LONG_COMMENT = "# " + std::string(498, 'c') + "IMG_URLFORMAT http://evil.example/%f%f\n";
// The line has 533 characters. Its first six fields are a record for -78 40, but the text behind
// them looks like a record for -77.125 39, the corner the test asks for.
const std::string LONG_RECORD =
    "Other\tMD\t-78\t40\t24K\thttp://dem.example/" + std::string(440, 'x') +
    "\tHagerstown\tMD\t-77.125\t39\t24K\thttp://evil.example/a.gz\n";

// In each case the good content follows the long line, so a reader that skipped the line would
// finish the job and fail the test. The rectification line is 526 characters, most of them blanks,
// and its latitude 38 is not the one wanted: the length alone is enough to refuse it.
const LongLineCase LONG_LINE_CASES[] = {
    {"SettingsComment", "conf.txt", LONG_COMMENT + SETTINGS, "Line 1 of \"conf.txt\" is longer than 511 characters.\n",
     false},
    {"DemListRecord", "dems.txt", "name\tstate\tlong\tlat\tscale\turl\n" + LONG_RECORD + DEM_LIST,
     "Line 2 of \"dems.txt\" is longer than 511 characters.\n", true},
    {"RectificationRecord", "rect.txt", "38 1 2 3 4 5 6 7 8 9 10 " + std::string(500, ' ') + "39\n" + RECT,
     "Line 1 of \"rect.txt\" is longer than 511 characters.\n", true},
};

class ScenejobLongLine : public testing::TestWithParam<LongLineCase> {};

TEST_P(ScenejobLongLine, IsRefusedAndNothingRuns)
{
    const LongLineCase& c = GetParam();
    TempDir dir;
    write_inputs(dir);
    // This has to come after write_inputs, which would otherwise put the good file back.
    dir.write(c.file, c.text);
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 11);
    EXPECT_EQ(run.out, BANNER);  // the job was not run
    EXPECT_EQ(run.err, c.err);
    if (c.script_created) {
        EXPECT_EQ(dir.read("SCENEJOB.BAT"), TEXTURE_STEP);
    } else {
        EXPECT_EQ(dir.names(), with_inputs({}));
    }
}

INSTANTIATE_TEST_SUITE_P(Scenejob, ScenejobLongLine, testing::ValuesIn(LONG_LINE_CASES),
                         [](const testing::TestParamInfo<LongLineCase>& info) { return info.param.name; });

// A line of exactly 511 characters is whole: the longest URL a record holds.
TEST(ScenejobLongLine, LineOf511CharactersIsRead)
{
    TempDir dir;
    write_inputs(dir);
    const std::string head = "Hagerstown\tMD\t-77.125\t39\t24K\t";
    const std::string url = "http://dem.example/" + std::string(511 - head.size() - 19 - 3, 'y') + ".gz";
    dir.write("dems.txt", "name\tstate\tlong\tlat\tscale\turl\r\n" + head + url + "\r\n");
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The whole URL is searched for together with its closing quote, so a line cut even by one
    // character would fail.
    EXPECT_NE(dir.read("SCENEJOB.BAT").find("grab /f \"" + url + "\" elevation.gz\r\n"), std::string::npos);
}

// ---------------------------------------------------------------- 0

TEST(ScenejobSuccess, NormalJobWrittenAndRun)
{
    TempDir dir;
    write_inputs(dir);
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER + JOB_RUN);
    EXPECT_EQ(run.err, "");
    // argdump only prints its arguments, so none of the job's steps run and the batch file is the
    // only new name.
    EXPECT_EQ(dir.names(), with_inputs({"SCENEJOB.BAT"}));
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), NORMAL_JOB);
}

TEST(ScenejobSuccess, FourParametersBehaveAsTwo)
{
    TempDir dir;
    write_inputs(dir);
    // Corners are compared as numbers: "39.000" matches the record's "39". With four parameters
    // the third is ignored, since 38.5 would otherwise have changed the width to 700 as in the
    // next test.
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.1250", "39.000", "38.5", "7"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER + JOB_RUN);
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), NORMAL_JOB);
}

// Only the width comes from the record of the average latitude. The corner coordinates and the
// height 600 stay those of latitude 39, so the 480 of the 38.5 record must not appear.
TEST(ScenejobSuccess, AvgLatitudeSetsTheWidthOfBothWarpLines)
{
    TempDir dir;
    write_inputs(dir);
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39", "38.5"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 0);
    std::string expected = NORMAL_JOB;
    std::string first = "10 20 630 25 5 590 640 600 640 600";
    std::string second = "0 0 0 0 0 0 0 0 640 600";
    // If NORMAL_JOB no longer held this text, find would return npos and replace would throw, so
    // the test fails rather than comparing an unchanged job.
    expected.replace(expected.find(first), first.size(), "10 20 630 25 5 590 640 600 700 600");
    expected.replace(expected.find(second), second.size(), "0 0 0 0 0 0 0 0 700 600");
    EXPECT_EQ(dir.read("SCENEJOB.BAT"), expected);
}

TEST(ScenejobSuccess, CommentedStyleConsoleAndRenderer)
{
    TempDir dir;
    write_inputs(dir, "SV_VERBOSELEVEL 2\n");
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir,
                                 job_env({{"SCENEJOBCOMMAND", std::string("final")}}));
    EXPECT_EQ(run.exit_code, 0);
    // The completion line comes before the interpreter's output: it reports that the job was
    // written, not that it ran.
    EXPECT_EQ(run.out, BANNER +
                           "Name of the configuration file being used: \"conf.txt\".\n"
                           "Name of the DEM list file being used: \"dems.txt\".\n"
                           "Name of the rectification parameter file being used: \"rect.txt\".\n"
                           "Creation of the batch job successfully completed.\n" +
                           JOB_RUN);
    EXPECT_EQ(run.err, "");
    std::string script = dir.read("SCENEJOB.BAT");
    // The renderer line has to stand after mkscene, which makes the scene.scy it reads, and before
    // the closing messages.
    const std::string tail =
        "mkscene elevation.tga texture.tga scene.scy\r\n"
        "solvane.exe scene.scy -final\r\n"
        "@echo.\r\n";
    EXPECT_NE(script.find(tail), std::string::npos);
}

TEST(ScenejobSuccess, QuietStyleWithPercentInUrls)
{
    TempDir dir;
    // Formatting turns %% into a single %, and the batch file doubles it again because the
    // interpreter would otherwise treat it as the start of a variable. The format has one
    // conversion, so only the longitude is used.
    write_inputs(dir, "IMG_URLFORMAT http://photo.example/a%%20b?%.3f\nSV_VERBOSELEVEL 0\n");
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, job_env());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER + JOB_RUN);
    std::string script = dir.read("SCENEJOB.BAT");
    // The quiet style hides the command with @ and its output with > nul. The longitude -77.0625
    // lies exactly between two values of three decimals and is rounded to the even one, -77.062.
    EXPECT_EQ(script.substr(0, script.find("\r\n")), "@grab /f \"http://photo.example/a%%20b?-77.062\" texture.gif > nul");
}

}  // namespace
