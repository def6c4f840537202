// quadjob_cli_test.cpp -- quadjob makes a job from a DEM and a photo of any
// georeferenced kind, the job runs, and the check finds the texture on the
// terrain; a shifted photo is caught; the refusals leave nothing behind.
//
// The photos are shadings of the DEM itself, made with GDAL's programs in
// the coordinate system of each case, so that the photo's shading and the
// terrain's are the same relief.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef QUADJOB_PATH
#define QUADJOB_PATH ""
#endif

namespace {

namespace fs = std::filesystem;

fs::path sample_dir()
{
    return fs::canonical(fs::path(TEST_DATA_DIR).parent_path().parent_path() / "sample");
}

// The UTM DEM of the sample, and a geographic DEM of the same area from the
// shared data beside the checkout (absent: those cases skip).
std::string utm_dem()
{
    return (sample_dir() / "jacksboro.dem.gz").string();
}

std::string geographic_dem()
{
    const fs::path top = fs::path(TEST_DATA_DIR).parent_path().parent_path();
    const fs::path dem = top.parent_path() / "shared" / "data" / "dem" / "geo3s_jacksboro.dem.gz";
    return fs::exists(dem) ? fs::canonical(dem).string() : std::string();
}

// A program on the search path, or "" when there is none.
std::string tool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && fs::exists(candidate)) return candidate.string();
    }
    return "";
}

// Runs a GDAL program in dir; fails the test when it fails.
void gdal(const TempDir& dir, const std::string& name, const std::vector<std::string>& args)
{
    const ProgramRun run = run_program(tool(name), args, dir);
    ASSERT_EQ(run.exit_code, 0) << name << ": " << run.err;
}

struct PhotoCase {
    const char* name;
    bool geographic_dem;
    const char* srs;         // the photo's coordinate system
    const char* resolution;  // its pixel size, in its own units
    double te[4];            // its extent in its own units: xmin ymin xmax ymax
    bool jpeg;               // a JPEG with a world file and no coordinate system
    int shift;               // pixels the georeference is moved east (0: none)
};

// Photos around the DEMs' areas (as GDAL has them, half a post outside the
// edge posts: 745875 4042905 757545 4057155 in UTM zone 16 for the UTM DEM,
// -84.41375 36.445417 -84.077083 36.732917 for the geographic one), in the
// photo's own coordinates: 300 m wider or, close, 30 to 50 m.
#define UTM_WIDE 745575, 4042605, 757845, 4057455

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// A shading of the DEM in the case's coordinate system, over its extent.
std::string photo_make(const TempDir& dir, const std::string& dem, const PhotoCase& c)
{
    std::vector<std::string> warp{"-q", "-t_srs", c.srs, "-tr", c.resolution, c.resolution, "-te"};
    for (double v : c.te) warp.push_back(number(v));
    for (const char* a : {"-r", "cubic", "-ot", "Float32", "-dstnodata", "-32768"}) warp.push_back(a);
    warp.push_back("/vsigzip/" + dem);
    warp.push_back("area.tif");
    gdal(dir, "gdalwarp", warp);
    gdal(dir, "gdaldem", {"hillshade", "-q", "-compute_edges", "-az", "300", "area.tif", "photo.tif"});
    if (c.shift) {
        // The same pixels, their georeference moved east.
        const double step = std::atof(c.resolution) * c.shift;
        gdal(dir, "gdal_translate", {"-q", "-a_ullr", number(c.te[0] + step), number(c.te[3]), number(c.te[2] + step),
                                     number(c.te[1]), "photo.tif", "shifted.tif"});
        return "shifted.tif";
    }
    if (c.jpeg) {
        gdal(dir, "gdal_translate", {"-q", "-of", "JPEG", "-co", "WORLDFILE=YES", "-co", "QUALITY=95", "photo.tif",
                                     "photo.jpg"});
        fs::remove(dir.path("photo.jpg.aux.xml"));
        return "photo.jpg";
    }
    return "photo.tif";
}

bool gdal_programs_found()
{
    return !tool("gdalwarp").empty() && !tool("gdaldem").empty() && !tool("gdal_translate").empty();
}

// quadjob --run makes the job and runs it in job/; then --check.
struct Checked {
    ProgramRun made;
    ProgramRun checked;
};

Checked job_make_run_check(const TempDir& dir, const std::string& dem, const std::string& photo,
                           const std::vector<std::string>& options = {})
{
    std::vector<std::string> args{"--run"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {dem, photo, "job"});
    const EnvChanges env{{"COMSPEC", std::nullopt}, {"SCENEJOBCOMMAND", std::nullopt}};
    Checked result{run_program(QUADJOB_PATH, args, dir, env), {}};
    result.checked = run_program(QUADJOB_PATH, {"--check", "job"}, dir);
    return result;
}

void PrintTo(const PhotoCase& c, std::ostream* out)
{
    *out << c.name;
}

class PhotoKinds : public testing::TestWithParam<PhotoCase> {};

TEST_P(PhotoKinds, MakeAJobWhoseTextureLiesOnTheTerrain)
{
    const PhotoCase& c = GetParam();
    if (!gdal_programs_found()) GTEST_SKIP() << "GDAL's programs are not installed";
    const std::string dem = c.geographic_dem ? geographic_dem() : utm_dem();
    if (dem.empty()) GTEST_SKIP() << "no geographic DEM in ../shared/data/dem";
    TempDir dir;
    const std::string photo = photo_make(dir, dem, c);
    std::vector<std::string> options;
    if (c.jpeg) options = {"--photo-srs", c.srs};
    const Checked run = job_make_run_check(dir, dem, photo, options);
    ASSERT_EQ(run.made.exit_code, 0) << run.made.out << run.made.err;
    for (const char* product : {"elevation.tga", "texture.tga", "scene.scy", "photo.gif", "scenejob.conf"}) {
        EXPECT_TRUE(dir.exists("job/" + std::string(product))) << product;
    }
    if (c.shift) {
        EXPECT_EQ(run.checked.exit_code, 1) << run.checked.out << run.checked.err;
        EXPECT_NE(run.checked.out.find("Misaligned"), std::string::npos) << run.checked.out;
    } else {
        EXPECT_EQ(run.checked.exit_code, 0) << run.checked.out << run.checked.err;
        const std::string verdict = "Aligned: the photo lies on the terrain within ";
        const std::size_t at = run.checked.out.find(verdict);
        ASSERT_NE(at, std::string::npos) << run.checked.out;
        // Within a quarter of a pixel everywhere: the rows of relief's
        // rectification, half a post north in the upper half and south in
        // the lower, left uncompensated by the record show as a third.
        EXPECT_LT(std::stod(run.checked.out.substr(at + verdict.size())), 0.25) << run.checked.out;
    }
}

const PhotoCase PHOTO_CASES[] = {
    {"UtmDemUtmPhotoWide", false, "EPSG:26916", "10", {UTM_WIDE}, false, 0},
    {"UtmDemGeographicPhotoWide", false, "EPSG:4269", "0.0001", {-84.257801, 36.493857, -84.116888, 36.631242}, false, 0},
    {"UtmDemWebMercatorPhotoClose", false, "EPSG:3857", "12",
     {-9379241.548073, 4369165.284956, -9364143.089172, 4387454.447604}, false, 0},
    {"UtmDemJpegWithWorldFile", false, "EPSG:26916", "12", {UTM_WIDE}, true, 0},
    {"GeographicDemUtmPhotoWide", true, "EPSG:26916", "40", {730639.218468, 4036162.590954, 762279.925817, 4069528.472710},
     false, 0},
    {"GeographicDemWebMercatorPhotoClose", true, "EPSG:3857", "45",
     {-9396955.665951, 4362024.424027, -9359358.066944, 4402003.959249}, false, 0},
    {"UtmPhotoShiftedByTwoPixels", false, "EPSG:26916", "20", {UTM_WIDE}, false, 2},
};
INSTANTIATE_TEST_SUITE_P(Quadjob, PhotoKinds, testing::ValuesIn(PHOTO_CASES),
                         [](const testing::TestParamInfo<PhotoCase>& info) { return std::string(info.param.name); });

// What a refused run must leave: no job folder.
void expect_refused(const TempDir& dir, const ProgramRun& run, int code, const std::string& message)
{
    EXPECT_EQ(run.exit_code, code) << run.out << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_FALSE(dir.exists("job")) << "a refused run made the job folder";
}

TEST(QuadjobRefuses, APhotoWithoutGeoreferencing)
{
    TempDir dir;
    // A grey picture of 4 x 4 pixels and nothing else (PGM).
    dir.write("plain.pgm", std::string("P5 4 4 255\n") + std::string(16, '\x80'));
    const ProgramRun run = run_program(QUADJOB_PATH, {utm_dem(), "plain.pgm", "job"}, dir);
    expect_refused(dir, run, 2, "has no georeferencing");
}

TEST(QuadjobRefuses, APhotoThatDoesNotCoverTheDem)
{
    if (!gdal_programs_found()) GTEST_SKIP() << "GDAL's programs are not installed";
    TempDir dir;
    // The western half of the area only: the area reaches far beyond the
    // photo's right edge.
    const PhotoCase half{"", false, "EPSG:26916", "30", {745575, 4042605, 751700, 4057455}, false, 0};
    const std::string photo = photo_make(dir, utm_dem(), half);
    const ProgramRun run = run_program(QUADJOB_PATH, {utm_dem(), photo, "job"}, dir);
    expect_refused(dir, run, 3, "does not cover the DEM's area: the area reaches ");
    EXPECT_NE(run.err.find("beyond its right edge"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("beyond its left edge"), std::string::npos) << run.err;
}

TEST(QuadjobRefuses, ADemTheChainCannotRead)
{
    if (!gdal_programs_found()) GTEST_SKIP() << "GDAL's programs are not installed";
    TempDir dir;
    const PhotoCase wide{"", false, "EPSG:26916", "30", {UTM_WIDE}, false, 0};
    const std::string photo = photo_make(dir, utm_dem(), wide);
    dir.write("notes.dem", "These are my notes, not a DEM.\n");
    dir.write("broken.dem.gz", std::string("\x1f\x8b\x08\x00", 4) + "not deflated at all");
    const struct {
        const char* dem;
        const char* message;
    } cases[] = {
        {"notes.dem", "the chain cannot read the DEM \"notes.dem\""},
        {"missing.dem", "cannot read the DEM \"missing.dem\""},
        {"broken.dem.gz", "the DEM \"broken.dem.gz\""},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(QUADJOB_PATH, {c.dem, photo, "job"}, dir);
        expect_refused(dir, run, 4, c.message);
    }
}

TEST(QuadjobRefuses, AJobFolderThatIsNotEmpty)
{
    if (!gdal_programs_found()) GTEST_SKIP() << "GDAL's programs are not installed";
    TempDir dir;
    const PhotoCase wide{"", false, "EPSG:26916", "30", {UTM_WIDE}, false, 0};
    const std::string photo = photo_make(dir, utm_dem(), wide);
    fs::create_directory(dir.path("job"));
    dir.write("job/scenejob.conf", "mine\n");
    const ProgramRun run = run_program(QUADJOB_PATH, {utm_dem(), photo, "job"}, dir);
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_NE(run.err.find("exists and is not empty"), std::string::npos) << run.err;
    EXPECT_EQ(dir.read("job/scenejob.conf"), "mine\n");
}

TEST(QuadjobRun, AFailedJobIsSaidAndItsFolderKept)
{
    if (!gdal_programs_found() || tool("false").empty()) GTEST_SKIP() << "GDAL's programs or false are not installed";
    TempDir dir;
    const PhotoCase wide{"", false, "EPSG:26916", "30", {UTM_WIDE}, false, 0};
    const std::string photo = photo_make(dir, utm_dem(), wide);
    // An interpreter that fails every job.
    const ProgramRun run = run_program(QUADJOB_PATH, {"--run", utm_dem(), photo, "job"}, dir,
                                       {{"COMSPEC", tool("false")}, {"SCENEJOBCOMMAND", std::nullopt}});
    EXPECT_EQ(run.exit_code, 8) << run.out << run.err;
    EXPECT_NE(run.err.find("the job in"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("failed (scenejob ended with 1); its files are kept there."), std::string::npos) << run.err;
    EXPECT_TRUE(dir.exists("job/scenejob.conf"));
    EXPECT_TRUE(dir.exists("job/photo.gif"));
}

TEST(QuadjobCommandLine, UsageHelpAndCheckOfAFolderWithoutProducts)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        int code;
        const char* text;
    } cases[] = {
        {{}, 10, "missing operand"},
        {{"a", "b"}, 10, "missing operand"},
        {{"a", "b", "c", "d"}, 10, "too many operands"},
        {{"--frobnicate", "a", "b", "c"}, 10, "unrecognized option '--frobnicate'"},
        {{"--check", "--run", "job"}, 10, "--check takes no other option"},
        {{"--check", "."}, 6, "cannot read the job's settings"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(QUADJOB_PATH, c.args, dir);
        EXPECT_EQ(run.exit_code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    }
    const ProgramRun help = run_program(QUADJOB_PATH, {"--help"}, dir);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: quadjob", 0), 0u) << help.out;
}

}  // namespace
