// job_faults_cli_test.cpp -- hostile URLs and settings in the batch job.
//
// A DEM list record, a texture URL format, the colour operator and the DEM
// list path are outside input that ends up in a line of "SCENEJOB.BAT".  A URL holding a double quote or a line
// break could end its argument or its line, so scenejob refuses it (exit
// code 5) before the job runs; "&", "|", ">" and "%" stand between double
// quotes (a percent sign doubled), where the interpreter takes them as they
// are.  Each job runs for real: jobcmd as the interpreter, and argdump
// standing in for every program the job starts, so that standard output
// shows the arguments of every program that ran.  A hostile job must run
// exactly the programs of a harmless one, with the URL as one argument, and
// leave no file behind that the harmless one does not.
#include "faults_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The programs the batch job starts by name.
const char* const JOB_PROGRAMS[] = {"grab", "gzip", "unzip", "relief", "tint", "unpal", "warp", "blend", "mkscene",
                                    "solvane.exe"};

const char* const HARMLESS_FORMAT = "http://photo.example/tile?x=%.4f&y=%.4f";
const char* const HARMLESS_DEM_URL = "http://dem.example/quad/hagerstown";

struct HostileJob {
    std::string name;
    std::string url_format;  // IMG_URLFORMAT
    std::string dem_url;     // field 6 of the DEM list record
    bool refused;            // scenejob ends with 5 before the job runs
};

void PrintTo(const HostileJob& job, std::ostream* os)
{
    *os << job.name;
}

const HostileJob HOSTILE_JOBS[] = {
    {"DemUrlWithQuote", HARMLESS_FORMAT, "http://dem.example/a\" & del rect.txt & \"b", true},
    {"DemUrlWithCarriageReturn", HARMLESS_FORMAT, "http://dem.example/a\rdel rect.txt", true},
    {"DemUrlWithAmpersand", HARMLESS_FORMAT, "http://dem.example/a&echo pwned>pwned.txt", false},
    {"DemUrlWithPipe", HARMLESS_FORMAT, "http://dem.example/a|del rect.txt", false},
    {"DemUrlWithRedirection", HARMLESS_FORMAT, "http://dem.example/a > conf.txt", false},
    {"DemUrlWithPercentSigns", HARMLESS_FORMAT, "http://dem.example/%COMSPEC%/%1/%%/%", false},
    {"DemUrlWithCaret", HARMLESS_FORMAT, "http://dem.example/a^&del rect.txt", false},
    {"FormatWithQuote", "http://photo.example/%f\" & del rect.txt & \"%f", HARMLESS_DEM_URL, true},
    {"FormatWithCarriageReturn", "http://photo.example/%f\rdel rect.txt %f", HARMLESS_DEM_URL, true},
    {"FormatWithAmpersandPipeAndRedirection", "http://photo.example/%f&del rect.txt|%f>pwned.txt",
     HARMLESS_DEM_URL, false},
    {"FormatWithPercentSigns", "http://photo.example/%%PATH%%/%f/%%1/%f", HARMLESS_DEM_URL, false},
    // A backslash before the closing quote would escape it for the program
    // that takes its command line apart.
    {"DemUrlWithTrailingBackslash", HARMLESS_FORMAT, "http://dem.example/a\\", true},
    {"FormatWithTrailingBackslash", "http://photo.example/%f/%f\\", HARMLESS_DEM_URL, true},
};

// The platform's ending for programs: ".exe" on Windows, none elsewhere.
std::string program_ending()
{
    return fs::path(JOBCMD_PATH).extension().string();
}

// The folder of stand-ins: a copy of jobcmd, which finds the programs it
// starts in its own folder first, and a copy of argdump under every
// program's name (with the platform's ending for programs, ".exe" on
// Windows, where a name has none) but those left out.
class StandIns {
public:
    explicit StandIns(const std::vector<std::string>& left_out = {})
    {
        copy(JOBCMD_PATH, "jobcmd");
        for (const char* program : JOB_PROGRAMS) {
            if (std::find(left_out.begin(), left_out.end(), program) == left_out.end()) copy(ARGDUMP_PATH, program);
        }
    }
    // Copies a program into the folder under a name of the job's.
    void copy(const std::string& program, const std::string& name) const
    {
        fs::path file = name;
        if (!file.has_extension()) file += program_ending();
        // Removed first rather than overwritten: the Windows build's
        // copy_file cannot overwrite in a folder with a non-ASCII letter.
        fs::remove(folder_.root() / file);
        fs::copy_file(program, folder_.root() / file);
    }
    std::string interpreter() const { return folder_.path("jobcmd"); }
    std::string folder() const { return folder_.root().string(); }
    std::string path(const std::string& name) const { return folder_.path(name + program_ending()); }

private:
    TempDir folder_;
};

// The inputs of a job for -77.125 39 in a folder.
void job_inputs_write(const TempDir& dir, const std::string& url_format, const std::string& dem_url,
                      const std::string& extra_settings = "", const std::string& dem_list = "dems.txt")
{
    dir.write("conf.txt", "IMG_URLFORMAT " + url_format + "\nSV_IMAGEWIDTH 0.125\nSV_DEMLISTFILE " + dem_list +
                              "\nSV_RECTFILE rect.txt\n" + extra_settings);
    dir.write(dem_list, "name\tstate\tlong\tlat\tscale\turl\nHagerstown\tMD\t-77.125\t39\t24K\t" + dem_url + "\n");
    dir.write("rect.txt", "39 10 20 630 25 5 590 640 600 640 480\n");
}

// The arguments the stand-ins printed, in order.
std::vector<std::string> printed_arguments(const std::string& out)
{
    std::vector<std::string> arguments;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[') arguments.push_back(line);
    }
    return arguments;
}

struct JobRun {
    ProgramRun run;
    std::vector<std::string> arguments;  // what the stand-ins printed, in order
    std::vector<std::string> names;      // the files in the job's folder afterwards
    std::string script;
};

JobRun job_run(const StandIns& stand_ins, const std::string& url_format, const std::string& dem_url,
               const std::string& extra_settings = "", const std::string& dem_list = "dems.txt")
{
    TempDir dir;
    job_inputs_write(dir, url_format, dem_url, extra_settings, dem_list);
    JobRun job;
    job.run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir,
                          {{"SCENEJOBCONFPATH", std::string("conf.txt")},
                           {"COMSPEC", stand_ins.interpreter()},
                           {"PATH", stand_ins.folder()},
                           {"SCENEJOBCOMMAND", std::nullopt}});
    job.arguments = printed_arguments(job.run.out);
    job.names = dir.names();
    job.script = dir.read("SCENEJOB.BAT");
    EXPECT_EQ(dir.read("rect.txt"), "39 10 20 630 25 5 590 640 600 640 480\n");
    EXPECT_EQ(dir.read("conf.txt").substr(0, 14), "IMG_URLFORMAT ");
    return job;
}

// The texture URL that the format gives for the quadrangle's centre.
std::string texture_url(const std::string& format)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format.c_str(), -77.0625, 38.9375);
    return buffer;
}

class HostileUrl : public testing::TestWithParam<HostileJob> {};

TEST_P(HostileUrl, RunsNothingBeyondTheJob)
{
    const HostileJob& hostile = GetParam();
    StandIns stand_ins;
    const JobRun harmless = job_run(stand_ins, HARMLESS_FORMAT, HARMLESS_DEM_URL);
    ASSERT_EQ(harmless.run.exit_code, 0) << harmless.run.err;
    ASSERT_FALSE(harmless.arguments.empty());

    const JobRun job = job_run(stand_ins, hostile.url_format, hostile.dem_url);
    EXPECT_EQ(job.names, harmless.names);
    if (hostile.refused) {
        EXPECT_EQ(job.run.exit_code, 5);
        EXPECT_NE(job.run.err.find("Refusing the unsafe URL"), std::string::npos) << job.run.err;
        EXPECT_TRUE(job.arguments.empty()) << "a program of the job ran";
        EXPECT_EQ(job.script.find("relief"), std::string::npos);
        return;
    }
    EXPECT_EQ(job.run.exit_code, 0) << job.run.err;
    // The same programs with the same arguments, but for the URLs, each of
    // which reached grab whole.
    std::vector<std::string> expected = harmless.arguments;
    for (std::string& line : expected) {
        if (line == "[" + texture_url(HARMLESS_FORMAT) + "]") line = "[" + texture_url(hostile.url_format) + "]";
        if (line == "[" + std::string(HARMLESS_DEM_URL) + "]") line = "[" + hostile.dem_url + "]";
    }
    EXPECT_EQ(job.arguments, expected);
}

INSTANTIATE_TEST_SUITE_P(Jobs, HostileUrl, testing::ValuesIn(HOSTILE_JOBS),
                         [](const testing::TestParamInfo<HostileJob>& info) { return info.param.name; });

// A settings value that goes into a batch line.
struct HostileSetting {
    std::string name;
    std::string settings;  // settings lines after the harmless ones
    std::string style;     // the settings of the harmless job it is compared with
    std::string dem_list;  // the DEM list file's name
    int exit_code;         // 0: the job runs as a harmless one does
    std::string message;   // standard error of a refused job
    std::string shown;     // a line the job prints when it runs
};

void PrintTo(const HostileSetting& setting, std::ostream* os)
{
    *os << setting.name;
}

const HostileSetting HOSTILE_SETTINGS[] = {
    {"OperatorJoiningCommands", "SV_COLOROPERATOR * 0 0 & echo INJECTED> pwn.txt & rem\n", "", "dems.txt", 8,
     "Refusing the unsafe colour operator \"* 0 0 & echo INJECTED> pwn.txt & rem\".\n", ""},
    {"OperatorRedirecting", "SV_COLOROPERATOR * 0 0 > pwn.txt\n", "", "dems.txt", 8,
     "Refusing the unsafe colour operator \"* 0 0 > pwn.txt\".\n", ""},
    {"OperatorNamingVariable", "SV_COLOROPERATOR * %SECRET% 0\n", "", "dems.txt", 8,
     "Refusing the unsafe colour operator \"* %SECRET% 0\".\n", ""},
    {"OperatorPiping", "SV_COLOROPERATOR * 0 0 | del rect.txt\n", "", "dems.txt", 8,
     "Refusing the unsafe colour operator \"* 0 0 | del rect.txt\".\n", ""},
    {"OperatorEscaping", "SV_COLOROPERATOR * 0 0 ^\n", "", "dems.txt", 8,
     "Refusing the unsafe colour operator \"* 0 0 ^\".\n", ""},
    {"OperatorWithQuote", "SV_COLOROPERATOR * 0 \"0\n", "", "dems.txt", 8,
     "Refusing the unsafe colour operator \"* 0 \"0\".\n", ""},
    {"OperatorCommentedStyle", "SV_COLOROPERATOR * 0 0 & del rect.txt\nSV_VERBOSELEVEL 2\n", "SV_VERBOSELEVEL 2\n",
     "dems.txt", 8, "Refusing the unsafe colour operator \"* 0 0 & del rect.txt\".\n", ""},
    {"DemListPathWithQuote", "SV_VERBOSELEVEL 2\n", "SV_VERBOSELEVEL 2\n", "dems\" & del rect.txt & \".txt", 9,
     "Refusing the unsafe file name \"dems\" & del rect.txt & \".txt\".\n", ""},
    {"DemListPathWithPercentSigns", "SV_VERBOSELEVEL 2\n", "SV_VERBOSELEVEL 2\n", "dems%COMSPEC%%1.txt", 0, "",
     "Get the elevation file from the server specified in \"dems%COMSPEC%%1.txt\"."},
    {"DemListPathWithAmpersand", "SV_VERBOSELEVEL 2\n", "SV_VERBOSELEVEL 2\n", "dems&del rect.txt", 0, "",
     "Get the elevation file from the server specified in \"dems&del rect.txt\"."},
};

// The names of a job's folder, with the DEM list file under its usual name.
std::vector<std::string> usual_names(std::vector<std::string> names, const std::string& dem_list)
{
    for (std::string& name : names) {
        if (name == dem_list) name = "dems.txt";
    }
    std::sort(names.begin(), names.end());
    return names;
}

class HostileSettingJob : public testing::TestWithParam<HostileSetting> {};

TEST_P(HostileSettingJob, RunsNothingBeyondTheJob)
{
    const HostileSetting& hostile = GetParam();
    if (!TempDir().accepts_name(hostile.dem_list)) GTEST_SKIP() << "no file can be named " << hostile.dem_list << " here";
    StandIns stand_ins;
    const JobRun harmless = job_run(stand_ins, HARMLESS_FORMAT, HARMLESS_DEM_URL, hostile.style);
    ASSERT_EQ(harmless.run.exit_code, 0) << harmless.run.err;
    ASSERT_FALSE(harmless.arguments.empty());

    const JobRun job = job_run(stand_ins, HARMLESS_FORMAT, HARMLESS_DEM_URL, hostile.settings, hostile.dem_list);
    EXPECT_EQ(usual_names(job.names, hostile.dem_list), harmless.names);
    if (hostile.exit_code != 0) {
        EXPECT_EQ(job.run.exit_code, hostile.exit_code);
        EXPECT_EQ(job.run.err, hostile.message);
        EXPECT_TRUE(job.arguments.empty()) << "a program of the job ran";
        EXPECT_EQ(job.script.find("relief"), std::string::npos);
        return;
    }
    EXPECT_EQ(job.run.exit_code, 0) << job.run.err;
    EXPECT_EQ(job.arguments, harmless.arguments);
    if (!hostile.shown.empty()) {
        EXPECT_NE(job.run.out.find("\n" + hostile.shown + "\n"), std::string::npos) << job.run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, HostileSettingJob, testing::ValuesIn(HOSTILE_SETTINGS),
                         [](const testing::TestParamInfo<HostileSetting>& info) { return info.param.name; });

// The blend line of a job with the sum operator: its three words reach
// blend as three arguments, before the 18, whether blanks or tabs separate
// them.
TEST(HostileSettingJob, OperatorWordsReachBlend)
{
    StandIns stand_ins;
    for (const char* op : {"+ 0.6 0.4", "+\t0.6 \t0.4"}) {
        const JobRun job = job_run(stand_ins, HARMLESS_FORMAT, HARMLESS_DEM_URL, "SV_COLOROPERATOR " + std::string(op) + "\n");
        ASSERT_EQ(job.run.exit_code, 0) << job.run.err;
        const std::string blend = "[texture.tga]\n[+]\n[0.6]\n[0.4]\n[18]\n";
        EXPECT_NE(job.run.out.find(blend), std::string::npos) << job.run.out;
    }
}

// ---------------------------------------------------------------- the job's folder

// The environment of a job whose programs are the stand-ins.
EnvChanges stand_in_env(const StandIns& stand_ins, const std::string& path)
{
    return {{"SCENEJOBCONFPATH", std::string("conf.txt")},
            {"COMSPEC", stand_ins.interpreter()},
            {"PATH", path},
            {"SCENEJOBCOMMAND", std::nullopt}};
}

// Two jobs in one folder: the second scenejob, started while the first
// job runs (here by the job itself, as its downloader), is refused at once
// and leaves the first job's file as it was; the first job then runs again
// after the second has gone.  Repeated, as a race would show only sometimes.
TEST(JobFolder, SecondJobInTheFolderIsRefused)
{
    StandIns stand_ins;
    stand_ins.copy(SCENEJOB_PATH, "grab");
    TempDir dir;
    job_inputs_write(dir, HARMLESS_FORMAT, HARMLESS_DEM_URL);
    for (int round = 0; round < 3; ++round) {
        ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, stand_in_env(stand_ins, stand_ins.folder()));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err,
                  "Another scenejob is running its job in this folder: \"SCENEJOB.BAT\" is in use.\n"
                  "The batch job \"scenejob.bat\" ended with exit code 12.\n");
        const std::string script = dir.read("SCENEJOB.BAT");
        EXPECT_NE(script.find("grab /f \"" + texture_url(HARMLESS_FORMAT) + "\" texture.gif\r\n"), std::string::npos);
        EXPECT_NE(script.find(":end"), std::string::npos) << "the second scenejob cut the job short";
    }
}

// What a failed run left (gzip would refuse to replace "elevation", and
// wait for an answer at a terminal) is removed before the next job runs;
// the products and the user's files stay.
TEST(JobFolder, FilesOfAFailedRunAreRemovedFirst)
{
    StandIns stand_ins;
    TempDir dir;
    job_inputs_write(dir, HARMLESS_FORMAT, HARMLESS_DEM_URL);
    const std::vector<std::string> left = {"elevation.gz", "elevation.zip", "ELEVATION", "txt.tga", "color.tga",
                                           "texture.gif"};
    for (const std::string& name : left) dir.write(name, "left by a failed run");
    for (const char* name : {"elevation.tga", "texture.tga", "scene.scy", "palette.tga"}) {
        dir.write(name, "kept");
    }
    ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, stand_in_env(stand_ins, stand_ins.folder()));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCENEJOB.BAT", "conf.txt", "dems.txt", "elevation.tga",
                                                     "palette.tga", "rect.txt", "scene.scy", "texture.tga"}));
    EXPECT_EQ(dir.read("elevation.tga"), "kept");
}

// A program planted in the job's folder under a name the job runs does not
// run: on POSIX systems programs are looked up beside the interpreter and
// along PATH, never in the current folder.  The gzip that runs is the
// chain's own, from scenejob's folder, which scenejob puts first on the
// job's PATH (it finds no elevation.gz, as the stand-in grab made none).
TEST(JobFolder, PlantedProgramDoesNotRun)
{
    if (!program_ending().empty()) GTEST_SKIP() << "the platform's own rule looks in the current folder first";
    StandIns stand_ins({"gzip"});
    TempDir dir;
    job_inputs_write(dir, HARMLESS_FORMAT, "http://dem.example/quad.gz");
    // blend's banner would show that the planted program ran.
    for (const char* name : {"gzip", "GZIP"}) {
        fs::copy_file(BLEND_PATH, dir.root() / name, fs::copy_options::overwrite_existing);
        ProgramRun run = run_program(SCENEJOB_PATH, {"-77.125", "39"}, dir, stand_in_env(stand_ins, stand_ins.folder()));
        EXPECT_EQ(run.out.find("BLEND"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("jobcmd> gzip -d elevation.gz\n"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("gzip: elevation.gz: No such file or directory\n"), std::string::npos) << run.err;
        fs::remove(dir.root() / name);
    }
}

// Installed, the chain's programs live in a folder of their own and the
// command a user types is a link to scenejob there: the job finds the
// interpreter and every program beside scenejob, with a PATH that holds
// none of them.  Without an interpreter beside it or on PATH, the job
// cannot start.
TEST(JobFolder, ScenejobThroughALinkRunsTheProgramsBesideIt)
{
    StandIns stand_ins;
    stand_ins.copy(SCENEJOB_PATH, "scenejob");
    TempDir links;
    TempDir empty;
    std::error_code failed;
    fs::create_symlink(stand_ins.path("scenejob"), links.root() / ("sc-scenejob" + program_ending()), failed);
    if (failed) GTEST_SKIP() << "no symbolic links here";
    TempDir dir;
    job_inputs_write(dir, HARMLESS_FORMAT, HARMLESS_DEM_URL);
    EnvChanges env = stand_in_env(stand_ins, empty.root().string());
    env["COMSPEC"] = std::nullopt;
    ProgramRun run = run_program(links.path("sc-scenejob" + program_ending()), {"-77.125", "39"}, dir, env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> arguments = printed_arguments(run.out);
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "[" + texture_url(HARMLESS_FORMAT) + "]"), arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "[scene.scy]"), arguments.end()) << run.out;

    TempDir alone;
    fs::copy_file(SCENEJOB_PATH, alone.root() / ("scenejob" + program_ending()));
    ProgramRun lost = run_program(alone.path("scenejob" + program_ending()), {"-77.125", "39"}, dir, env);
    EXPECT_EQ(lost.exit_code, 1);
    EXPECT_EQ(lost.err, "Could not spawn \"scenejob.bat\".\n");
}

}  // namespace
