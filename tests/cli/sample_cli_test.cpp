// Black-box tests of scenery-sample, the command that runs the bundled
// sample: the whole job in a new folder, and the folders and arguments it
// refuses without touching anything.
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// scenery-sample is a script, made only where there is a POSIX shell.
#ifdef SCENERY_SAMPLE_PATH
#define SAMPLE_COMPLETE 1
#else
#define SAMPLE_COMPLETE 0
#define SCENERY_SAMPLE_PATH ""
#endif
#ifndef QUADJOB_PATH
#define QUADJOB_PATH ""
#endif

namespace {

namespace fs = std::filesystem;

// The build's programs and the source tree's sample, as scripts/sample-job.sh
// runs it.
EnvChanges sample_env()
{
    return {{"PROGRAM_DIR", std::string(CHAIN_BIN_DIR)},
            {"SAMPLE_DIR", (fs::path(TEST_DATA_DIR).parent_path().parent_path() / "sample").string()},
            {"SCENEJOBCONFPATH", std::nullopt}};
}

TEST(ScenerySample, RunsTheJobInANewFolder)
{
    if (!SAMPLE_COMPLETE) GTEST_SKIP() << "scenery-sample is not made here";
    TempDir dir;
    ProgramRun run = run_program(SCENERY_SAMPLE_PATH, {"--level", "0", "job"}, dir, sample_env());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    for (const char* product : {"elevation.tga", "texture.tga", "scene.scy", "preview.png", "scenejob.conf",
                                "demlist.txt", "palette.tga"}) {
        EXPECT_TRUE(dir.exists(std::string("job/") + product)) << product;
    }
    // The settings hold no field of the template left unfilled.
    EXPECT_EQ(dir.read("job/scenejob.conf").find('@'), std::string::npos) << dir.read("job/scenejob.conf");

    // The photograph lies on the terrain within half a pixel everywhere, by
    // quadjob's check (where it is built: it needs GDAL).
    if (std::string(QUADJOB_PATH).empty()) return;
    ProgramRun check = run_program(QUADJOB_PATH, {"--check", "job"}, dir);
    ASSERT_EQ(check.exit_code, 0) << check.out << check.err;
    const std::string verdict = "within ";
    const std::size_t at = check.out.find(verdict);
    ASSERT_NE(at, std::string::npos) << check.out;
    EXPECT_LT(std::stod(check.out.substr(at + verdict.size())), 0.5) << check.out;
}

TEST(ScenerySample, RefusesWithoutTouchingAnything)
{
    if (!SAMPLE_COMPLETE) GTEST_SKIP() << "scenery-sample is not made here";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err_start;
    };
    const Case cases[] = {
        {"FolderHoldsFiles", {"kept"}, "scenery-sample: 'kept' exists and is not empty; name a new folder\n"},
        {"LevelOutOfRange", {"--level", "3", "new"}, "scenery-sample: the level is 0, 1 or 2, not '3'\n"},
        {"LevelMissing", {"new", "--level"}, "Usage: scenery-sample"},
        {"UnknownOption", {"--colour", "new"}, "scenery-sample: unknown option '--colour'\n"},
        {"TwoFolders", {"new", "other"}, "Usage: scenery-sample"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path("kept"));
        dir.write("kept/notes.txt", "mine");
        ProgramRun run = run_program(SCENERY_SAMPLE_PATH, c.args, dir, sample_env());
        EXPECT_EQ(run.exit_code, 2) << c.name;
        EXPECT_EQ(run.err.substr(0, c.err_start.size()), c.err_start) << c.name << run.err;
        EXPECT_EQ(dir.read("kept/notes.txt"), "mine") << c.name;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"kept"}) << c.name;
    }
}

}  // namespace
