// chain_cli_test.cpp -- the whole chain: scenejob runs the batch job on the
// bundled sample quadrangle through the chain's own interpreter, as
// scripts/sample-job.sh does, in each of the three script styles.
#include "harness.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#if defined(SCENEJOB_PATH) && defined(RELIEF_PATH) && defined(WARP_PATH) && defined(TINT_PATH) && \
    defined(BLEND_PATH) && defined(MKSCENE_PATH) && defined(JOBCMD_PATH) && defined(GRAB_PATH) && \
    defined(UNPAL_PATH)
#define CHAIN_COMPLETE 1
#else
#define CHAIN_COMPLETE 0
#ifndef SCENEJOB_PATH
#define SCENEJOB_PATH ""
#endif
#endif

namespace {

namespace fs = std::filesystem;

// The sample quadrangle's upper-left corner, as its DEM list record has it.
const char* const SAMPLE_LONGITUDE = "-79.75";
const char* const SAMPLE_LATITUDE = "39.875";
// The sizes of the products: the DEM's grid, and the rectification record's
// nWidth and nHeight.
constexpr int ELEVATION_WIDTH = 363;
constexpr int ELEVATION_HEIGHT = 467;
constexpr int TEXTURE_WIDTH = 461;
constexpr int TEXTURE_HEIGHT = 600;
constexpr int SCY_LINES = 49;

fs::path sample_dir()
{
    return fs::canonical(fs::path(TEST_DATA_DIR).parent_path().parent_path() / "sample");
}

// A path as the path part of a file URL: every byte but letters, digits and
// "/._~-" written as %XX (as scripts/sample-job.sh writes it).
std::string url_path(const std::string& path)
{
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '.' || c == '_' || c == '~' || c == '-';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// Lays out a job folder as the sample script does: the settings from the
// sample's template, a DEM list whose record names dem_file in the sample
// folder, and the palette.
void job_prepare(const TempDir& dir, int verbose_level, const std::string& dem_file = "39079G6.dem.gz",
                 const fs::path& sample_folder = sample_dir())
{
    std::string sample = sample_folder.string();
    std::string sample_url = "file://" + url_path(sample);
    std::string settings = read_file(sample_folder / "scenejob.conf.in");
    settings = replace_all(settings, "@SAMPLE_URL@", replace_all(sample_url, "%", "%%"));
    settings = replace_all(settings, "@SAMPLE_DIR@", sample);
    settings = replace_all(settings, "@JOB_DIR@", dir.root().string());
    settings = replace_all(settings, "@VERBOSE_LEVEL@", std::to_string(verbose_level));
    dir.write("scenejob.conf", settings);
    dir.write("demlist.txt", "NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\n"
                             "BROWNFIELD\tPA\t-79.75\t39.875\t24000\t" + sample_url + "/" + dem_file + "\n");
    dir.write("palette.tga", read_file(sample_folder / "palette.tga"));
}

ProgramRun job_run(const TempDir& dir)
{
    EnvChanges env = {{"SCENEJOBCONFPATH", dir.path("scenejob.conf")},
                      {"COMSPEC", std::nullopt},
                      {"SCENEJOBCOMMAND", std::nullopt}};
    return run_program(SCENEJOB_PATH, {SAMPLE_LONGITUDE, SAMPLE_LATITUDE}, dir, env);
}

// A raster of the chain: 24-bit uncompressed, and exactly as long as its
// header says.
void expect_raster(const TempDir& dir, const std::string& name, int width, int height)
{
    SCOPED_TRACE(name);
    ASSERT_TRUE(dir.exists(name));
    TGAFILEHEADER header;
    ASSERT_EQ(raster_read_header(dir.path(name).c_str(), header), 1);
    EXPECT_EQ(tga_header_supported(header), 1);
    EXPECT_EQ(header.pixel_depth, 24);
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);
    EXPECT_EQ(fs::file_size(dir.root() / name),
              static_cast<std::uintmax_t>(TGA_HEADER_SIZE + 3 * width * height));
}

const std::vector<std::string> FOLDER_AFTER_SUCCESS = {"SCENEJOB.BAT", "demlist.txt", "elevation.tga", "palette.tga",
                                                       "scene.scy", "scenejob.conf", "texture.tga"};

class SampleJob : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!CHAIN_COMPLETE) GTEST_SKIP() << "a program of the chain is not built yet";
    }
};

TEST_P(SampleJob, MakesTheScenery)
{
    int verbose_level = GetParam();
    TempDir dir;
    job_prepare(dir, verbose_level);
    ProgramRun run = job_run(dir);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    // The intermediate files are gone: elevation.gz, elevation., color.tga,
    // txt.tga and texture.gif.
    EXPECT_EQ(dir.names(), FOLDER_AFTER_SUCCESS);
    expect_raster(dir, "elevation.tga", ELEVATION_WIDTH, ELEVATION_HEIGHT);
    expect_raster(dir, "texture.tga", TEXTURE_WIDTH, TEXTURE_HEIGHT);
    std::string scy = dir.read("scene.scy");
    EXPECT_EQ(scy.rfind("[Param]\r\n", 0), 0u);
    std::size_t line_ends = 0;
    std::size_t bare_line_feeds = 0;
    for (std::size_t i = 0; i < scy.size(); ++i) {
        if (scy[i] != '\n') continue;
        if (i > 0 && scy[i - 1] == '\r') ++line_ends;
        else ++bare_line_feeds;
    }
    EXPECT_EQ(line_ends, static_cast<std::size_t>(SCY_LINES));
    EXPECT_EQ(bare_line_feeds, 0u);
    EXPECT_EQ(scy.substr(scy.size() - 2), "\r\n");

    std::string script = dir.read("SCENEJOB.BAT");
    EXPECT_EQ(script.substr(script.size() - 6), "\r\n:end");
    EXPECT_NE(run.out.find("\nScenery creation successfully completed.\n"), std::string::npos) << run.out;
    if (verbose_level == 0) {
        // Only what the quiet script does not send to "nul" is shown.
        EXPECT_EQ(run.out, "\nSolvane's SCENEJOB\nSolvane's MKSCENE\n\nScenery creation successfully completed.\n"
                           "\njobcmd> goto end\n");
    }
    if (verbose_level == 2) {
        EXPECT_NE(run.out.find("Creation of the batch job successfully completed.\n"), std::string::npos);
        EXPECT_NE(run.out.find("Convert the USGS elevation file into a Solvane TGA file.\n"), std::string::npos);
    } else {
        EXPECT_EQ(run.err, "");
    }
}

std::string style_name(const testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"Quiet", "Normal", "Commented"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Styles, SampleJob, testing::Values(0, 1, 2), style_name);

// The style changes what the console shows, never the scenery.
TEST(SampleJobStyles, SameSceneryByteForByte)
{
    if (!CHAIN_COMPLETE) GTEST_SKIP() << "a program of the chain is not built yet";
    std::vector<std::string> first;
    for (int verbose_level : {1, 0, 2}) {
        SCOPED_TRACE(verbose_level);
        TempDir dir;
        job_prepare(dir, verbose_level);
        ASSERT_EQ(job_run(dir).exit_code, 0);
        std::vector<std::string> products = {dir.read("elevation.tga"), dir.read("texture.tga"),
                                             dir.read("scene.scy")};
        if (first.empty()) first = products;
        EXPECT_TRUE(products == first) << "the products differ from those of the normal style";
    }
}

// A sample folder whose name holds a blank and a percent sign: its URLs
// hold "%20" and "%25", which the batch job must hand to the downloader
// unchanged.
TEST(SampleJobPaths, FolderNameWithBlankAndPercent)
{
    if (!CHAIN_COMPLETE) GTEST_SKIP() << "a program of the chain is not built yet";
    TempDir source;
    fs::path folder = source.root() / "sample 100%";
    fs::copy(sample_dir(), folder);
    TempDir dir;
    job_prepare(dir, 1, "39079G6.dem.gz", folder);
    ProgramRun run = job_run(dir);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(dir.names(), FOLDER_AFTER_SUCCESS);
    EXPECT_NE(dir.read("SCENEJOB.BAT").find("sample%%20100%%25/39079G6.dem.gz"), std::string::npos);
}

struct FailureCase {
    const char* name;
    const char* dem_file;   // in the sample folder
    bool palette;           // palette.tga in the job's folder
    std::vector<std::string> left;  // the job folder afterwards
};

// A failing step sends the job to ":error": nothing after it runs, the
// files made before it stay, and scenejob ends with 1.
const FailureCase FAILURE_CASES[] = {
    {"DemNotFound", "no-such-dem.gz", true,
     {"SCENEJOB.BAT", "demlist.txt", "palette.tga", "scenejob.conf", "texture.gif"}},
    {"PaletteMissing", "39079G6.dem.gz", false,
     {"SCENEJOB.BAT", "demlist.txt", "elevation.tga", "scenejob.conf", "texture.gif"}},
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleJobFailure : public testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override
    {
        if (!CHAIN_COMPLETE) GTEST_SKIP() << "a program of the chain is not built yet";
    }
};

TEST_P(SampleJobFailure, StopsAtError)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    job_prepare(dir, 1, c.dem_file);
    if (!c.palette) fs::remove(dir.root() / "palette.tga");
    ProgramRun run = job_run(dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(dir.names(), c.left);
    std::string error_end = "\nAn error occurred during the scenery creation.\n";
    ASSERT_GE(run.out.size(), error_end.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - error_end.size()), error_end);
    EXPECT_EQ(run.out.find("Scenery creation successfully completed."), std::string::npos);
    std::string spawn = "Could not spawn \"scenejob.bat\".\n";
    ASSERT_GE(run.err.size(), spawn.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - spawn.size()), spawn);
}

INSTANTIATE_TEST_SUITE_P(Steps, SampleJobFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
