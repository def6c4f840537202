// faults_cli_test.cpp -- every program of the chain against common faults:
// a full device, a file system that fills up part way, a folder or a device
// where a file is expected, and a failed run next to an existing output,
// which the run must leave as it was.
#include "faults_fixtures.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#define CHAIN_HAS_FILE_SIZE_LIMIT 1
#endif

#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

namespace {

using faults::ended_normally;
using faults::ends_with;
using faults::tga_bytes;

// One run of a program in a fresh folder.
struct FaultCase {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // written before the run
    std::vector<std::string> folders;                        // made before the run
    EnvChanges env;
    int exit_code;
    std::string err_ending;  // what standard error ends with
    std::string link_to_full_device = {};  // a name made a link to /dev/full first
    std::string kept = {};                 // a file that must be unchanged afterwards
};

// A failing case shows its name rather than its bytes.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string case_name(const testing::TestParamInfo<FaultCase>& info)
{
    return info.param.name;
}

// Writes the files and folders of a case and runs it.
ProgramRun case_run(const FaultCase& c, const TempDir& dir)
{
    for (const auto& file : c.files) dir.write(file.first, file.second);
    for (const std::string& folder : c.folders) std::filesystem::create_directory(dir.root() / folder);
    if (!c.link_to_full_device.empty()) {
        std::filesystem::create_symlink("/dev/full", dir.root() / c.link_to_full_device);
    }
    return run_program(c.program, c.args, dir, c.env);
}

// A device named by a case (as a path or a file URL) that this system lacks.
bool missing_device(const FaultCase& c)
{
    for (const std::string& arg : c.args) {
        const std::string path = arg.rfind("file://", 0) == 0 ? arg.substr(7) : arg;
        if (path.rfind("/dev/", 0) == 0 && !std::filesystem::exists(path)) return true;
    }
    for (const auto& change : c.env) {
        if (change.second && change.second->rfind("/dev/", 0) == 0 && !std::filesystem::exists(*change.second)) {
            return true;
        }
    }
    return !c.link_to_full_device.empty() && !std::filesystem::exists("/dev/full");
}

const std::string PRECIOUS = "an older file that a failed run must not touch\n";

// Inputs of scenejob's batch job: settings, DEM list and rectification file.
std::vector<std::pair<std::string, std::string>> job_files(const std::string& dem_list_path = "dems.txt")
{
    return {{"conf.txt",
             "IMG_URLFORMAT http://photo.example/?x=%.4f&y=%.4f\n"
             "SV_IMAGEWIDTH 0.125\n"
             "SV_DEMLISTFILE " + dem_list_path + "\n"
             "SV_RECTFILE rect.txt\n"},
            {"dems.txt", "name\tstate\tlong\tlat\tscale\turl\n"
                         "Hagerstown\tMD\t-77.125\t39\t24K\thttp://dem.example/hagerstown.dem.gz\n"},
            {"rect.txt", "39 10 20 630 25 5 590 640 600 640 600\n"}};
}

EnvChanges job_env(const std::string& settings_path = "conf.txt")
{
    return {{"SCENEJOBCONFPATH", settings_path},
            {"COMSPEC", std::string(ARGDUMP_PATH)},
            {"SCENEJOBCOMMAND", std::nullopt}};
}

std::vector<std::string> zeros_then(std::vector<std::string> args, const std::string& width,
                                    const std::string& height)
{
    for (int i = 0; i < 8; ++i) args.push_back("0");
    args.push_back(width);
    args.push_back(height);
    return args;
}

// ------------------------------------------------------------ full device

// Every program's output on a device that takes no byte: the write error is
// reported with the program's own exit code, never as success.  stitch
// flushes its header at once, so its header-write failure is the one seen.
// grab is not run on /dev/full: it writes a temporary file beside its target
// and renames it, which in /dev would replace the device; the file-size
// limit below stands in for its full disk.
std::vector<FaultCase> full_device_cases()
{
    std::vector<FaultCase> cases;
    const std::string write_error = "Cannot write output file \"/dev/full\".\n";
    cases.push_back({"Relief", RELIEF_PATH, {"in.dem", "/dev/full"}, {{"in.dem", faults::small_dem()}}, {}, {},
                     3 /* RELIEF_OUTPUT_WRITE */, write_error});
    cases.push_back({"Warp", WARP_PATH, zeros_then({"in.tga", "/dev/full"}, "2", "2"), {{"in.tga", tga_bytes(2, 2)}},
                     {}, {}, 3 /* WARP_CANNOT_WRITE_OUTPUT */, write_error});
    cases.push_back({"Tint", TINT_PATH, {"e.tga", "p.tga", "/dev/full", "0", "100"},
                     {{"e.tga", tga_bytes(2, 2)}, {"p.tga", tga_bytes(3, 1)}}, {}, {},
                     4 /* TINT_CANNOT_WRITE_OUTPUT */, write_error});
    cases.push_back({"Blend", BLEND_PATH, {"a.tga", "b.tga", "/dev/full", "+", "1", "1", "18"},
                     {{"a.tga", tga_bytes(2, 2)}, {"b.tga", tga_bytes(2, 2, 9)}}, {}, {},
                     13 /* BLEND_WRITE_ERROR */, write_error});
    cases.push_back({"Mkscene", MKSCENE_PATH, {"e.tga", "t.tga", "/dev/full"},
                     {{"e.tga", tga_bytes(2, 2)}, {"t.tga", tga_bytes(4, 4)}}, {}, {},
                     5 /* MKSCENE_WRITE_ERROR */, write_error});
    cases.push_back({"StitchHorizontal", STITCH_PATH, {"a.tga", "b.tga", "h", "/dev/full"},
                     {{"a.tga", tga_bytes(2, 2)}, {"b.tga", tga_bytes(3, 2)}}, {}, {},
                     62 /* STITCH_HEADER_WRITE_H */, write_error});
    cases.push_back({"StitchVertical", STITCH_PATH, {"a.tga", "b.tga", "v", "/dev/full"},
                     {{"a.tga", tga_bytes(2, 2)}, {"b.tga", tga_bytes(2, 3)}}, {}, {},
                     61 /* STITCH_HEADER_WRITE_V */, write_error});
    cases.push_back({"Unpal", UNPAL_PATH, {"in.gif", "/dev/full"}, {{"in.gif", faults::small_gif()}}, {}, {},
                     8 /* UNPAL_CANNOT_WRITE_OUTPUT */, write_error});
    cases.push_back({"Scenejob", SCENEJOB_PATH, {"-77.125", "39"}, job_files(), {}, job_env(),
                     7 /* SCENEJOB_WRITE_FAILED */, "Cannot write output file \"SCENEJOB.BAT\".\n", "SCENEJOB.BAT"});
    // jobcmd's exit code is the error level of the line that failed.
    cases.push_back({"JobcmdRedirection", JOBCMD_PATH, {"/c", "job.bat"},
                     {{"job.bat", "@echo written to a full device > /dev/full\r\n"}}, {}, {}, 1, write_error});
    return cases;
}

class FullDevice : public testing::TestWithParam<FaultCase> {};

TEST_P(FullDevice, ReportsTheWriteError)
{
    const FaultCase& c = GetParam();
    if (missing_device(c) || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    ProgramRun run = case_run(c, dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(ends_with(run.err, c.err_ending)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Programs, FullDevice, testing::ValuesIn(full_device_cases()), case_name);

// ---------------------------------------------------------- dangling link

// The same outputs through a link to a file that does not exist yet: the
// run succeeds, the file the link names is made and the link stays (scenejob
// and jobcmd write directly and are left out; grab fetches a file URL).
std::vector<FaultCase> dangling_link_cases()
{
    std::vector<FaultCase> cases;
    for (FaultCase c : full_device_cases()) {
        if (c.program == SCENEJOB_PATH || c.program == JOBCMD_PATH) continue;
        for (std::string& arg : c.args) {
            if (arg == "/dev/full") arg = "link.out";
        }
        c.exit_code = 0;
        cases.push_back(c);
    }
    cases.push_back({"Grab", GRAB_PATH, {"/f", "file:///dev/null", "link.out"}, {}, {}, {}, 0, ""});
    return cases;
}

class DanglingLink : public testing::TestWithParam<FaultCase> {};

TEST_P(DanglingLink, TargetIsMadeAndTheLinkStays)
{
    const FaultCase& c = GetParam();
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "the symbolic links of a POSIX system";
    TempDir dir;
    std::filesystem::create_symlink("made.out", dir.root() / "link.out");
    ProgramRun run = case_run(c, dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.root() / "link.out"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.root() / "made.out"));
    for (const std::string& name : dir.names()) EXPECT_NE(name[0], '.') << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(Programs, DanglingLink, testing::ValuesIn(dangling_link_cases()), case_name);

// ------------------------------------------------------ file system fills

#ifdef CHAIN_HAS_FILE_SIZE_LIMIT

// Files the program writes may grow to this many bytes and no further,
// as on a file system that fills up part way through the output.  Every
// output below is larger; the messages on the captured streams are not.
constexpr rlim_t FILE_SIZE_LIMIT = 512;

// Sets the file-size limit of this process, which the started program
// inherits, and ignores the signal a write beyond it would raise, so the
// write fails instead; both are put back afterwards.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_limit_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_limit_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_limit_;
    void (*old_handler_)(int);
};

// The small DEM with a resolution of 1 instead of 30: a 60 x 90 grid.
// The small DEM with another resolution field (x and y step).
std::string dem_of_step(const std::string& steps)
{
    std::string dem = faults::small_dem();
    const std::string coarse = "3.000000E+013.000000E+01";
    const std::size_t at = dem.find(coarse);
    if (at != std::string::npos) dem.replace(at, coarse.size(), steps);
    return dem;
}

std::string fine_dem()
{
    return dem_of_step("1.000000E+001.000000E+00");
}

// The write-error codes are those of the full device; stitch's header fits
// here, and its rows fail with STITCH_WRITE_ERROR (64), grab's temporary file
// with GRAB_WRITE (3).  An older output of every program keeps its bytes, and
// warp in place keeps its input.
std::vector<FaultCase> filling_cases()
{
    std::vector<FaultCase> cases;
    const std::pair<std::string, std::string> old_raster = {"out.tga", PRECIOUS};
    cases.push_back({"Relief", RELIEF_PATH, {"in.dem", "out.tga"}, {{"in.dem", fine_dem()}, old_raster}, {}, {}, 3,
                     "Cannot write output file \"out.tga\".\n", "", "out.tga"});
    cases.push_back({"Warp", WARP_PATH, zeros_then({"in.tga", "out.tga"}, "20", "20"),
                     {{"in.tga", tga_bytes(2, 2)}, old_raster}, {}, {}, 3,
                     "Cannot write output file \"out.tga\".\n", "", "out.tga"});
    cases.push_back({"WarpInPlace", WARP_PATH, zeros_then({"in.tga", "in.tga"}, "20", "20"),
                     {{"in.tga", tga_bytes(2, 2)}}, {}, {}, 3, "Cannot write output file \"in.tga\".\n", "",
                     "in.tga"});
    cases.push_back({"Tint", TINT_PATH, {"e.tga", "p.tga", "out.tga", "0", "100"},
                     {{"e.tga", tga_bytes(20, 20)}, {"p.tga", tga_bytes(3, 1)}, old_raster}, {}, {}, 4,
                     "Cannot write output file \"out.tga\".\n", "", "out.tga"});
    cases.push_back({"Blend", BLEND_PATH, {"a.tga", "b.tga", "out.tga", "*", "0", "0", "18"},
                     {{"a.tga", tga_bytes(20, 20)}, {"b.tga", tga_bytes(20, 20, 5)}, old_raster}, {}, {}, 13,
                     "Cannot write output file \"out.tga\".\n", "", "out.tga"});
    cases.push_back({"Mkscene", MKSCENE_PATH, {"e.tga", "t.tga", "scene.scy"},
                     {{"e.tga", tga_bytes(2, 2)}, {"t.tga", tga_bytes(4, 4)}, {"scene.scy", PRECIOUS}}, {}, {}, 5,
                     "Cannot write output file \"scene.scy\".\n", "", "scene.scy"});
    // The header fits; the rows do not.
    cases.push_back({"Stitch", STITCH_PATH, {"a.tga", "b.tga", "h", "out.tga"},
                     {{"a.tga", tga_bytes(10, 10)}, {"b.tga", tga_bytes(10, 10, 3)}, old_raster}, {}, {}, 64,
                     "Cannot write output file \"out.tga\".\n", "", "out.tga"});
    cases.push_back({"Unpal", UNPAL_PATH, {"in.gif", "out.tga"},
                     {{"in.gif", faults::fault_data("twenty.gif")}, old_raster}, {}, {}, 8,
                     "Cannot write output file \"out.tga\".\n", "", "out.tga"});
    // The fetch fails part way; the older file of the target's name stays.
    cases.push_back({"Grab", GRAB_PATH, {"/f", "", "got.bin"},
                     {{"source.bin", std::string(4096, 'x')}, {"got.bin", PRECIOUS}}, {}, {}, 3,
                     "Cannot write output file \"got.bin\".\n", "", "got.bin"});
    cases.push_back({"Scenejob", SCENEJOB_PATH, {"-77.125", "39"}, job_files(), {}, job_env(), 7,
                     "Cannot write output file \"SCENEJOB.BAT\".\n"});
    cases.push_back({"Jobcmd", JOBCMD_PATH, {"/c", "job.bat"},
                     {{"job.bat", "@echo " + std::string(1000, 'w') + " > out.txt\r\n"}}, {}, {}, 1,
                     "Cannot write output file \"out.txt\".\n"});
    return cases;
}

class FillingFileSystem : public testing::TestWithParam<FaultCase> {};

TEST_P(FillingFileSystem, ReportsTheWriteError)
{
    FaultCase c = GetParam();
    TempDir dir;
    // grab fetches a file of the run's own folder.
    for (std::string& arg : c.args) {
        if (arg.empty()) arg = "file://" + dir.path("source.bin");
    }
    for (const auto& file : c.files) dir.write(file.first, file.second);
    const std::string kept_bytes = c.kept.empty() ? "" : dir.read(c.kept);
    c.files.clear();
    ProgramRun run;
    {
        FileSizeLimit limit(FILE_SIZE_LIMIT);
        run = case_run(c, dir);
    }
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(ends_with(run.err, c.err_ending)) << run.err;
    if (!c.kept.empty()) {
        EXPECT_EQ(dir.read(c.kept), kept_bytes);
    }
    // No temporary file is left behind.
    for (const std::string& name : dir.names()) EXPECT_NE(name[0], '.') << name;
}

INSTANTIATE_TEST_SUITE_P(Programs, FillingFileSystem, testing::ValuesIn(filling_cases()), case_name);

#endif  // CHAIN_HAS_FILE_SIZE_LIMIT

// ---------------------------------------------- folders and devices

// A folder, or a device that never ends, where a program expects a file:
// a clear message and the program's failure, in bounded time.  Inputs are
// read only from regular files, pipes and the null device, so /dev/zero is
// refused where it would otherwise be read without end.
std::vector<FaultCase> wrong_kind_cases()
{
    std::vector<FaultCase> cases;
    cases.push_back({"ReliefInputFolder", RELIEF_PATH, {"d", "out.tga"}, {}, {"d"}, {}, 2,
                     "Cannot open input file \"d\".\n"});
    cases.push_back({"ReliefInputEndlessDevice", RELIEF_PATH, {"/dev/zero", "out.tga"}, {}, {}, {}, 2,
                     "Cannot open input file \"/dev/zero\".\n"});
    cases.push_back({"ReliefOutputFolder", RELIEF_PATH, {"in.dem", "d"}, {{"in.dem", faults::small_dem()}}, {"d"},
                     {}, 1, "Cannot open output file \"d\".\n"});
    cases.push_back({"WarpInputFolder", WARP_PATH, zeros_then({"d", "out.tga"}, "2", "2"), {}, {"d"}, {}, 2,
                     "Cannot read input file \"d\".\n"});
    cases.push_back({"WarpOutputFolder", WARP_PATH, zeros_then({"in.tga", "d"}, "2", "2"),
                     {{"in.tga", tga_bytes(2, 2)}}, {"d"}, {}, 1, "Cannot open output file \"d\".\n"});
    cases.push_back({"TintPaletteFolder", TINT_PATH, {"e.tga", "d", "out.tga", "0", "1"},
                     {{"e.tga", tga_bytes(2, 2)}}, {"d"}, {}, 3, "Cannot read input file \"d\".\n"});
    cases.push_back({"TintOutputFolder", TINT_PATH, {"e.tga", "p.tga", "d", "0", "1"},
                     {{"e.tga", tga_bytes(2, 2)}, {"p.tga", tga_bytes(3, 1)}}, {"d"}, {}, 1,
                     "Cannot open output file \"d\".\n"});
    cases.push_back({"BlendInputFolder", BLEND_PATH, {"d", "b", "out", "+", "1", "1", "0"}, {{"b", "bytes"}}, {"d"},
                     {}, 7, "Cannot open input file \"d\".\n"});
    // Two endless devices measure the same (unknown) size: the merge would
    // never meet the end of its first input and fill the disk.
    cases.push_back({"BlendInputsEndlessDevices", BLEND_PATH, {"/dev/zero", "/dev/zero", "out", "+", "1", "1", "0"},
                     {}, {}, {}, 7, "Cannot open input file \"/dev/zero\".\n"});
    cases.push_back({"BlendOutputFolder", BLEND_PATH, {"a", "b", "d", "+", "1", "1", "0"},
                     {{"a", "bytes"}, {"b", "BYTES"}}, {"d"}, {}, 2, "Cannot open output file \"d\".\n"});
    cases.push_back({"MksceneElevationFolder", MKSCENE_PATH, {"d", "t.tga", "scene.scy"},
                     {{"t.tga", tga_bytes(2, 2)}}, {"d"}, {}, 3, "Cannot read elevation file \"d\".\n"});
    cases.push_back({"MksceneScyFolder", MKSCENE_PATH, {"e.tga", "t.tga", "d"},
                     {{"e.tga", tga_bytes(2, 2)}, {"t.tga", tga_bytes(2, 2)}}, {"d"}, {}, 1,
                     "Cannot open SCY file \"d\".\n"});
    cases.push_back({"StitchInputFolder", STITCH_PATH, {"d", "b.tga", "h", "out.tga"},
                     {{"b.tga", tga_bytes(2, 2)}}, {"d"}, {}, 21, "Cannot open file \"d\".\n"});
    cases.push_back({"StitchOutputFolder", STITCH_PATH, {"a.tga", "b.tga", "h", "d"},
                     {{"a.tga", tga_bytes(2, 2)}, {"b.tga", tga_bytes(2, 2)}}, {"d"}, {}, 60,
                     "Cannot open file \"d\".\n"});
    cases.push_back({"UnpalInputFolder", UNPAL_PATH, {"d", "out.tga"}, {}, {"d"}, {}, 1,
                     "Cannot open input file \"d\".\n"});
    cases.push_back({"UnpalOutputFolder", UNPAL_PATH, {"in.gif", "d"}, {{"in.gif", faults::small_gif()}}, {"d"}, {},
                     7, "Cannot open output file \"d\".\n"});
    cases.push_back({"GrabTargetFolder", GRAB_PATH, {"/f", "file:///dev/null", "d"}, {}, {"d"}, {}, 2,
                     "Cannot write output file \"d\": it is a folder.\n"});
    // A file URL of an endless device filled the disk through the temporary
    // file until it ran out.
    cases.push_back({"GrabSourceEndlessDevice", GRAB_PATH, {"/f", "file:///dev/zero", "got.bin"}, {}, {}, {}, 1,
                     "Cannot fetch \"file:///dev/zero\": it is not a regular file.\n"});
    const std::string settings_unreadable =
        "Make sure the environment variable SCENEJOBCONFPATH points to a valid file.\n";
    cases.push_back({"ScenejobSettingsFolder", SCENEJOB_PATH, {"-77.125", "39"}, {}, {"d"}, job_env("d"), 2,
                     "Cannot read configuration file \"d\".\n" + settings_unreadable});
    cases.push_back({"ScenejobSettingsEndlessDevice", SCENEJOB_PATH, {"-77.125", "39"}, {}, {},
                     job_env("/dev/zero"), 2,
                     "Cannot read configuration file \"/dev/zero\".\n" + settings_unreadable});
    cases.push_back({"ScenejobDemListEndlessDevice", SCENEJOB_PATH, {"-77.125", "39"}, job_files("/dev/zero"), {},
                     job_env(), 1, "Cannot open DEM list file \"/dev/zero\".\n"});
    cases.push_back({"ScenejobScriptFolder", SCENEJOB_PATH, {"-77.125", "39"}, job_files(), {"SCENEJOB.BAT"},
                     job_env(), 3, "Cannot open output file \"SCENEJOB.BAT\".\n"});
    cases.push_back({"JobcmdBatchFolder", JOBCMD_PATH, {"/c", "d"}, {}, {"d"}, {}, 1,
                     "Cannot open the batch file \"d\".\n"});
    cases.push_back({"JobcmdBatchEndlessDevice", JOBCMD_PATH, {"/c", "/dev/zero"}, {}, {}, {}, 1,
                     "Cannot open the batch file \"/dev/zero\".\n"});
    return cases;
}

class WrongKindOfFile : public testing::TestWithParam<FaultCase> {};

TEST_P(WrongKindOfFile, GetsAClearMessage)
{
    const FaultCase& c = GetParam();
    if (missing_device(c)) GTEST_SKIP() << "device missing on this system";
    TempDir dir;
    ProgramRun run = case_run(c, dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(ends_with(run.err, c.err_ending)) << run.err;
    for (const char* output : {"out", "out.tga", "got.bin"}) EXPECT_FALSE(dir.exists(output)) << output;
    for (const std::string& name : dir.names()) EXPECT_NE(name[0], '.') << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(Programs, WrongKindOfFile, testing::ValuesIn(wrong_kind_cases()), case_name);

// ------------------------------------------------------ nothing lost

// Where a program promises that a failed run writes no output, an older
// file of the output's name keeps its bytes.
std::vector<FaultCase> nothing_lost_cases()
{
    std::vector<FaultCase> cases;
    const std::pair<std::string, std::string> old_raster = {"out.tga", PRECIOUS};
    cases.push_back({"ReliefInputMissing", RELIEF_PATH, {"none.dem", "out.tga"}, {old_raster}, {}, {}, 2,
                     "Cannot open input file \"none.dem\".\n", "", "out.tga"});
    cases.push_back({"ReliefNoResolution", RELIEF_PATH, {"in.dem", "out.tga"},
                     {old_raster, {"in.dem", std::string(1024, ' ')}}, {}, {}, 2, "", "", "out.tga"});
    cases.push_back({"WarpInputUnreadable", WARP_PATH, zeros_then({"in.tga", "out.tga"}, "2", "2"),
                     {old_raster, {"in.tga", tga_bytes(2, 2).substr(0, 25)}}, {}, {}, 2,
                     "Cannot read input file \"in.tga\".\n", "", "out.tga"});
    // An indefinite mapping ends with 0 so that the job goes on, and writes
    // nothing.
    cases.push_back({"WarpIndefiniteMapping", WARP_PATH, zeros_then({"in.tga", "out.tga"}, "0", "2"),
                     {old_raster, {"in.tga", tga_bytes(2, 2)}}, {}, {}, 0, "Indefinite solution in x.\n", "",
                     "out.tga"});
    cases.push_back({"TintPaletteUnreadable", TINT_PATH, {"e.tga", "p.tga", "out.tga", "0", "1"},
                     {old_raster, {"e.tga", tga_bytes(2, 2)}, {"p.tga", "not a raster"}}, {}, {}, 3,
                     "Cannot read input file \"p.tga\".\n", "", "out.tga"});
    cases.push_back({"TintInputUnreadable", TINT_PATH, {"e.tga", "p.tga", "out.tga", "0", "1"},
                     {old_raster, {"e.tga", tga_bytes(2, 2).substr(0, 29)}, {"p.tga", tga_bytes(3, 1)}}, {}, {}, 2,
                     "Cannot read input file \"e.tga\".\n", "", "out.tga"});
    cases.push_back({"BlendBadOperator", BLEND_PATH, {"a", "b", "out.tga", "x", "1", "1", "0"},
                     {old_raster, {"a", "ab"}, {"b", "cd"}}, {}, {}, 8,
                     "Operator has to be either \"+\" or \"*\", not \"x\".\n", "", "out.tga"});
    cases.push_back({"BlendSecondInputMissing", BLEND_PATH, {"a", "b", "out.tga", "+", "1", "1", "0"},
                     {old_raster, {"a", "ab"}}, {}, {}, 6, "Cannot open input file \"b\".\n", "", "out.tga"});
    cases.push_back({"BlendSizesDiffer", BLEND_PATH, {"a", "b", "out.tga", "+", "1", "1", "0"},
                     {old_raster, {"a", "ab"}, {"b", "cde"}}, {}, {}, 5, "Input files are not equal size.\n", "",
                     "out.tga"});
    cases.push_back({"BlendOutputIsInput", BLEND_PATH, {"out.tga", "b", "out.tga", "+", "1", "1", "0"},
                     {old_raster, {"b", std::string(PRECIOUS.size(), 'b')}}, {}, {}, 11, "", "", "out.tga"});
    cases.push_back({"MksceneElevationUnreadable", MKSCENE_PATH, {"e.tga", "t.tga", "scene.scy"},
                     {{"scene.scy", PRECIOUS}, {"e.tga", "short"}, {"t.tga", tga_bytes(2, 2)}}, {}, {}, 3,
                     "Cannot read elevation file \"e.tga\".\n", "", "scene.scy"});
    cases.push_back({"MksceneTextureUnreadable", MKSCENE_PATH, {"e.tga", "t.tga", "scene.scy"},
                     {{"scene.scy", PRECIOUS}, {"e.tga", tga_bytes(2, 2)}}, {}, {}, 2,
                     "Cannot read texture file \"t.tga\".\n", "", "scene.scy"});
    // stitch opens its output once both headers have passed their tests.
    cases.push_back({"StitchInputNotRgb", STITCH_PATH, {"a.tga", "b.tga", "h", "out.tga"},
                     {old_raster, {"a.tga", std::string(18, '\x0a')}, {"b.tga", tga_bytes(2, 2)}}, {}, {}, 41,
                     "Input file 1 is not an uncompressed RGB TGA file.\n", "", "out.tga"});
    cases.push_back({"StitchSecondInputMissing", STITCH_PATH, {"a.tga", "b.tga", "h", "out.tga"},
                     {old_raster, {"a.tga", tga_bytes(2, 2)}}, {}, {}, 22, "Cannot open file \"b.tga\".\n", "",
                     "out.tga"});
    // The output is open before the size test, and still the older file stays.
    cases.push_back({"StitchWidthsDiffer", STITCH_PATH, {"a.tga", "b.tga", "v", "out.tga"},
                     {old_raster, {"a.tga", tga_bytes(2, 2)}, {"b.tga", tga_bytes(3, 2)}}, {}, {}, 51,
                     "Error: Input files must have the same width.\n", "", "out.tga"});
    cases.push_back({"StitchHeightsDiffer", STITCH_PATH, {"a.tga", "b.tga", "h", "out.tga"},
                     {old_raster, {"a.tga", tga_bytes(2, 2)}, {"b.tga", tga_bytes(2, 3)}}, {}, {}, 52,
                     "Error: Input files must have the same height.\n", "", "out.tga"});
    cases.push_back({"StitchOutputIsInput", STITCH_PATH, {"out.tga", "b.tga", "h", "out.tga"},
                     {{"out.tga", tga_bytes(2, 2)}, {"b.tga", tga_bytes(2, 2)}}, {}, {}, 63, "", "", ""});
    cases.push_back({"UnpalNotGif", UNPAL_PATH, {"in.gif", "out.tga"}, {old_raster, {"in.gif", "not a picture"}},
                     {}, {}, 2, "", "", "out.tga"});
    const std::string gif = faults::small_gif();
    cases.push_back({"UnpalImageCutShort", UNPAL_PATH, {"in.gif", "out.tga"},
                     {old_raster, {"in.gif", gif.substr(0, gif.size() - 20)}}, {}, {}, 5, "", "", "out.tga"});
    cases.push_back({"GrabSourceMissing", GRAB_PATH, {"/f", "file:///no/such/file/anywhere", "got.bin"},
                     {{"got.bin", PRECIOUS}}, {}, {}, 1, "", "", "got.bin"});
    cases.push_back({"ScenejobSettingsMissing", SCENEJOB_PATH, {"-77.125", "39"}, {{"SCENEJOB.BAT", PRECIOUS}}, {},
                     job_env("none.txt"), 2, "", "", "SCENEJOB.BAT"});
    return cases;
}

class NothingLost : public testing::TestWithParam<FaultCase> {};

TEST_P(NothingLost, OlderOutputKeepsItsBytes)
{
    const FaultCase& c = GetParam();
    TempDir dir;
    ProgramRun run = case_run(c, dir);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(ends_with(run.err, c.err_ending)) << run.err;
    if (!c.kept.empty()) {
        EXPECT_EQ(dir.read(c.kept), PRECIOUS);
    } else {
        // The output named an input: the input is untouched.
        EXPECT_EQ(dir.read("out.tga"), tga_bytes(2, 2));
    }
    for (const std::string& name : dir.names()) EXPECT_NE(name[0], '.') << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(Programs, NothingLost, testing::ValuesIn(nothing_lost_cases()), case_name);

// ------------------------------------------------- limits of the system

#ifdef LIMITED_PATH

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitized program reserves far more address space than any limit
// below allows, and cannot even start under one.
constexpr bool MEMORY_LIMIT_WORKS = false;
#else
constexpr bool MEMORY_LIMIT_WORKS = true;
#endif

// A run under the limits of the system, started through the limited
// runner: a file-size limit part way through the output, with the signal
// of a write beyond it at its default action (which ends a program that
// does not see to it), or an address space too small for the program's
// memory.  Either way the older file stays, and the folder holds afterwards
// exactly what it held before.
struct LimitCase {
    std::string name;
    std::string file_bytes;    // the file-size limit; "0" for none
    std::string memory_bytes;  // the address-space limit; "0" for none
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // written before the run
    int exit_code;
    std::string err_ending;  // what standard error ends with
    std::string kept;        // one of files, which must keep its bytes
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

// Bytes a file may grow to: less than any output below.
const std::string FILE_LIMIT = "512";
// The address space: ample for every program's start, too little for the
// rasters asked for below.
const std::string MEMORY_LIMIT = "268435456";

std::vector<LimitCase> limit_cases()
{
    const std::pair<std::string, std::string> old_raster = {"out.tga", PRECIOUS};
    const std::string write_error = "Cannot write output file \"out.tga\".\n";
    return {
        {"ReliefFileLimit", FILE_LIMIT, "0", RELIEF_PATH, {"in.dem", "out.tga"}, {{"in.dem", fine_dem()}, old_raster},
         3, write_error, "out.tga"},
        {"WarpFileLimit", FILE_LIMIT, "0", WARP_PATH, zeros_then({"in.tga", "out.tga"}, "20", "20"),
         {{"in.tga", tga_bytes(2, 2)}, old_raster}, 3, write_error, "out.tga"},
        {"WarpInPlaceFileLimit", FILE_LIMIT, "0", WARP_PATH, zeros_then({"in.tga", "in.tga"}, "20", "20"),
         {{"in.tga", tga_bytes(2, 2)}}, 3, "Cannot write output file \"in.tga\".\n", "in.tga"},
        {"TintFileLimit", FILE_LIMIT, "0", TINT_PATH, {"e.tga", "p.tga", "out.tga", "0", "100"},
         {{"e.tga", tga_bytes(20, 20)}, {"p.tga", tga_bytes(3, 1)}, old_raster}, 4, write_error, "out.tga"},
        {"BlendFileLimit", FILE_LIMIT, "0", BLEND_PATH, {"a.tga", "b.tga", "out.tga", "+", "1", "1", "18"},
         {{"a.tga", tga_bytes(20, 20)}, {"b.tga", tga_bytes(20, 20, 5)}, old_raster}, 13, write_error, "out.tga"},
        {"MksceneFileLimit", FILE_LIMIT, "0", MKSCENE_PATH, {"e.tga", "t.tga", "scene.scy"},
         {{"e.tga", tga_bytes(2, 2)}, {"t.tga", tga_bytes(4, 4)}, {"scene.scy", PRECIOUS}}, 5,
         "Cannot write output file \"scene.scy\".\n", "scene.scy"},
        {"StitchFileLimit", FILE_LIMIT, "0", STITCH_PATH, {"a.tga", "b.tga", "v", "out.tga"},
         {{"a.tga", tga_bytes(10, 10)}, {"b.tga", tga_bytes(10, 10, 3)}, old_raster}, 64, write_error, "out.tga"},
        {"UnpalFileLimit", FILE_LIMIT, "0", UNPAL_PATH, {"in.gif", "out.tga"},
         {{"in.gif", faults::fault_data("twenty.gif")}, old_raster}, 8, write_error, "out.tga"},
        // No memory for the elevation grid (15000 x 10000 cells at a step of
        // 0.006, under the pixel limit): nothing is written.
        {"ReliefNoMemory", "0", MEMORY_LIMIT, RELIEF_PATH, {"in.dem", "out.tga"},
         {{"in.dem", dem_of_step("6.000000E-036.000000E-03")}, old_raster}, 2,
         "Cannot allocate TGA data memory.\n", "out.tga"},
    };
}

class SystemLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(SystemLimit, OlderFileStays)
{
    const LimitCase& c = GetParam();
    if (c.memory_bytes != "0" && !MEMORY_LIMIT_WORKS) GTEST_SKIP() << "no address-space limit under a sanitizer";
    TempDir dir;
    for (const auto& file : c.files) dir.write(file.first, file.second);
    const std::vector<std::string> before = dir.names();
    const std::string kept_bytes = dir.read(c.kept);
    std::vector<std::string> args = {c.file_bytes, c.memory_bytes, c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = run_program(LIMITED_PATH, args, dir);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(ends_with(run.err, c.err_ending)) << run.err;
    EXPECT_EQ(dir.read(c.kept), kept_bytes);
    EXPECT_EQ(dir.names(), before);
}

INSTANTIATE_TEST_SUITE_P(Programs, SystemLimit, testing::ValuesIn(limit_cases()),
                         [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// Asked for more worker threads than the address space has stacks for, warp
// makes do with those it could start, or with none, and writes the same
// bytes as with one thread.
TEST(SystemLimit, WarpWithThreadsItCannotStart)
{
    if (!MEMORY_LIMIT_WORKS) GTEST_SKIP() << "no address-space limit under a sanitizer";
    TempDir dir;
    dir.write("in.tga", tga_bytes(900, 700));
    const std::vector<std::string> warp_args = zeros_then({"in.tga", "out.tga"}, "950", "650");
    std::vector<std::string> args = {"0", "33554432", WARP_PATH};
    args.insert(args.end(), warp_args.begin(), warp_args.end());
    const ProgramRun many = run_program(LIMITED_PATH, args, dir, {{"SCENERY_THREADS", "200"}});
    ASSERT_EQ(many.exit_code, 0) << many.err;
    const std::string bytes = dir.read("out.tga");
    const ProgramRun one = run_program(WARP_PATH, warp_args, dir, {{"SCENERY_THREADS", "1"}});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(bytes.size(), 18u + 950u * 650u * 3u);
    EXPECT_EQ(dir.read("out.tga"), bytes);
}

#endif  // LIMITED_PATH

#ifdef __linux__

// ------------------------------------------------------ inputs that end

// The name of the input in a case's arguments, environment and files.
const std::string INPUT_MARK = "@IN@";

// Bytes handed to a program through a pipe, as a shell's <(...) does: the
// program opens "/dev/fd/N", whose writer has written everything and closed.
// The bytes fit a pipe's buffer, so the write never waits for a reader.
class PipeInput {
public:
    explicit PipeInput(const std::string& bytes)
    {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
        if (::write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("cannot fill a pipe");
        }
        ::close(ends[1]);
        read_end_ = ends[0];
    }
    ~PipeInput() { ::close(read_end_); }
    PipeInput(const PipeInput&) = delete;
    PipeInput& operator=(const PipeInput&) = delete;
    std::string path() const { return "/dev/fd/" + std::to_string(read_end_); }

private:
    int read_end_;
};

// A named pipe (FIFO) whose writer hands its bytes to the first reader and
// closes.  A writer still waiting for a reader at the end is let go.
class FifoInput {
public:
    FifoInput(const std::string& path, const std::string& bytes) : path_(path)
    {
        std::signal(SIGPIPE, SIG_IGN);
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
        writer_ = std::thread([path, bytes] {
            const int fd = ::open(path.c_str(), O_WRONLY);
            if (fd < 0) return;
            if (::write(fd, bytes.data(), bytes.size()) < 0) {
                // The reader went away first.
            }
            ::close(fd);
        });
    }
    ~FifoInput()
    {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        writer_.join();
        if (fd >= 0) ::close(fd);
    }
    FifoInput(const FifoInput&) = delete;
    FifoInput& operator=(const FifoInput&) = delete;

private:
    std::string path_;
    std::thread writer_;
};

// A program reading one input that is a pipe.  Where it reads forward only,
// the run gives what a run on a regular file gives; where it measures the
// input or reads it twice, it says the input is not a regular file.
struct PipeCase {
    std::string name;
    std::string program;
    std::vector<std::string> args;                           // INPUT_MARK: the input
    std::vector<std::pair<std::string, std::string>> files;  // INPUT_MARK replaced too
    EnvChanges env;                                          // likewise
    std::string input;                                       // the bytes of the input
    std::string output;  // the file compared with the run on a regular file; empty: refused
    int exit_code;
    std::string err_ending;  // of a refusal, INPUT_MARK replaced
};

void PrintTo(const PipeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string input_replaced(std::string text, const std::string& input)
{
    for (std::size_t at = text.find(INPUT_MARK); at != std::string::npos; at = text.find(INPUT_MARK, at)) {
        text.replace(at, INPUT_MARK.size(), input);
        at += input.size();
    }
    return text;
}

// Runs a case with the input under the name input, its bytes already there.
ProgramRun pipe_case_run(const PipeCase& c, const TempDir& dir, const std::string& input)
{
    for (const auto& file : c.files) dir.write(file.first, input_replaced(file.second, input));
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(input_replaced(arg, input));
    EnvChanges env;
    for (const auto& change : c.env) {
        env[change.first] = change.second ? std::optional<std::string>(input_replaced(*change.second, input))
                                          : std::nullopt;
    }
    return run_program(c.program, args, dir, env);
}

std::vector<PipeCase> pipe_cases()
{
    std::vector<std::pair<std::string, std::string>> job = job_files(INPUT_MARK);
    const std::string settings = job[0].second;
    const std::string dem_list = job[1].second;
    const std::vector<std::pair<std::string, std::string>> settings_elsewhere = {job[1], job[2]};
    const std::vector<std::pair<std::string, std::string>> dem_list_elsewhere = {job[0], job[2]};
    const std::string raster = tga_bytes(4, 3);
    const std::string refused = "Cannot read input file \"" + INPUT_MARK + "\": it is not a regular file.\n";
    return {
        {"TintElevation", TINT_PATH, {INPUT_MARK, "p.tga", "out.tga", "0", "100"}, {{"p.tga", tga_bytes(3, 1)}}, {},
         raster, "out.tga", 0, ""},
        {"TintPalette", TINT_PATH, {"e.tga", INPUT_MARK, "out.tga", "0", "100"}, {{"e.tga", raster}}, {},
         tga_bytes(3, 1), "out.tga", 0, ""},
        {"WarpInput", WARP_PATH, zeros_then({INPUT_MARK, "out.tga"}, "3", "3"), {}, {}, raster, "out.tga", 0, ""},
        {"MksceneElevation", MKSCENE_PATH, {INPUT_MARK, "t.tga", "scene.scy"}, {{"t.tga", tga_bytes(4, 4)}}, {},
         raster, "scene.scy", 0, ""},
        {"UnpalGif", UNPAL_PATH, {INPUT_MARK, "out.tga"}, {}, {}, faults::small_gif(), "out.tga", 0, ""},
        {"GrabFileUrl", GRAB_PATH, {"/f", "file://" + INPUT_MARK, "got.bin"}, {}, {}, "fetched bytes", "got.bin", 0,
         ""},
        {"ScenejobSettings", SCENEJOB_PATH, {"-77.125", "39"}, settings_elsewhere, job_env(INPUT_MARK),
         input_replaced(settings, "dems.txt"), "SCENEJOB.BAT", 0, ""},
        {"ScenejobDemList", SCENEJOB_PATH, {"-77.125", "39"}, dem_list_elsewhere, job_env(), dem_list, "SCENEJOB.BAT",
         0, ""},
        {"BlendFirstInput", BLEND_PATH, {INPUT_MARK, "b", "out", "+", "1", "1", "0"}, {{"b", "bytes"}}, {}, "bytes",
         "", 7, refused},
        {"BlendSecondInput", BLEND_PATH, {"a", INPUT_MARK, "out", "+", "1", "1", "0"}, {{"a", "bytes"}}, {}, "bytes",
         "", 6, refused},
        {"ReliefDem", RELIEF_PATH, {INPUT_MARK, "out.tga"}, {}, {}, faults::small_dem(), "", 2, refused},
        {"StitchFirstInput", STITCH_PATH, {INPUT_MARK, "b.tga", "h", "out.tga"}, {{"b.tga", raster}}, {}, raster, "",
         21, refused},
    };
}

class PipedInput : public testing::TestWithParam<PipeCase> {};

TEST_P(PipedInput, ReadsLikeAFileOrSaysWhyNot)
{
    const PipeCase& c = GetParam();
    TempDir reference;
    reference.write("in", c.input);
    const ProgramRun file_run = pipe_case_run(c, reference, reference.path("in"));
    if (!c.output.empty()) {
        ASSERT_EQ(file_run.exit_code, c.exit_code) << file_run.err;
        ASSERT_TRUE(reference.exists(c.output));
    }
    for (const bool named : {false, true}) {
        TempDir dir;
        ProgramRun run;
        std::string input;
        if (named) {
            input = dir.path("fifo");
            FifoInput fifo(input, c.input);
            run = pipe_case_run(c, dir, input);
        } else {
            PipeInput pipe(c.input);
            input = pipe.path();
            run = pipe_case_run(c, dir, input);
        }
        EXPECT_EQ(run.exit_code, c.exit_code) << (named ? "FIFO: " : "pipe: ") << run.err;
        if (c.output.empty()) {
            EXPECT_TRUE(ends_with(run.err, input_replaced(c.err_ending, input))) << run.err;
            for (const char* output : {"out", "out.tga"}) EXPECT_FALSE(dir.exists(output)) << output;
        } else {
            ASSERT_TRUE(dir.exists(c.output)) << run.err;
            EXPECT_EQ(dir.read(c.output), reference.read(c.output)) << (named ? "FIFO" : "pipe");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, PipedInput, testing::ValuesIn(pipe_cases()),
                         [](const testing::TestParamInfo<PipeCase>& info) { return info.param.name; });

#endif  // __linux__

}  // namespace

// ------------------------------------------------------ fuzzing findings

// A DEM whose corners all lie on one northing asks for a grid two columns
// wide and no row high.  Its profiles found the pixel rows empty and
// addressed their column from a null pointer; now such a grid, which has
// no cell, is refused for its resolution and nothing is written.
TEST(FuzzFindings, ReliefGridWithoutRows)
{
    TempDir dir;
    dir.write("in.dem", faults::fault_data("no_rows.dem"));
    ProgramRun run = run_program(RELIEF_PATH, {"in.dem", "out.tga"}, dir);
    ASSERT_TRUE(ended_normally(run)) << run.err;
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("the x and y resolution must be greater than 0"), std::string::npos) << run.err;
    EXPECT_FALSE(dir.exists("out.tga"));
}
