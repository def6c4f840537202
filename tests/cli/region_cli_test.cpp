// region_cli_test.cpp -- the region command on a 2 x 2 region cut from one
// GDAL-written geographic DEM: the mosaic against relief's raster of the
// whole DEM and the texture against one job on the whole area, a missing
// DEM and --resume-failed, stops by signals, a full disk, the multi-machine
// path through a stand-in for ssh, and the refusals before anything runs.
#include "harness.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// region is a script, built only where there is a POSIX shell.
#ifdef REGION_PATH
#define REGION_COMPLETE 1
#else
#define REGION_COMPLETE 0
#define REGION_PATH ""
#endif

namespace {

namespace fs = std::filesystem;

// The grid: 25 x 25 posts 3 arc-seconds apart whose north-west post is at
// 105 W, 36.02 N, so that four quadrangles of 0.01 degrees (12 steps, 13
// posts) share their edge posts.  Every elevation is above 0, so a cell
// that holds 0 is one no profile reached.
constexpr int GRID_POSTS = 25;
constexpr int QUAD_STEPS = 12;
const char* const UL_LONG = "-105";
const char* const UL_LAT = "36.02";
const char* const IMAGE_WIDTH = "0.01";
// The quadrangles in the order region lists them (west to east, north to
// south): folder, corner, and the -srcwin offset of their posts.
struct Quad {
    const char* folder;
    const char* longitude;
    const char* latitude;
    int column;
    int row;
};
const Quad QUADS[] = {{"-105_36.02", "-105", "36.02", 0, 0},
                      {"-104.99_36.02", "-104.99", "36.02", QUAD_STEPS, 0},
                      {"-105_36.01", "-105", "36.01", 0, QUAD_STEPS},
                      {"-104.99_36.01", "-104.99", "36.01", QUAD_STEPS, QUAD_STEPS}};
// Rectification records: the northern row's textures are 30 x 20, the
// southern row's 34 x 20, so the northern ones are stretched to 34.
const char* const RECT_RECORDS = "36.02 0 0 19 0 0 19 19 19 30 20\n"
                                 "36.01 0 0 19 0 0 19 19 19 34 20\n";
constexpr int TEXTURE_WIDTH = 2 * 34;
constexpr int TEXTURE_HEIGHT = 2 * 20;
constexpr int ELEVATION_SIDE = 2 * QUAD_STEPS;

fs::path sample_dir()
{
    return fs::canonical(fs::path(TEST_DATA_DIR).parent_path().parent_path() / "sample");
}

// A program found along PATH, started through env.
ProgramRun tool_run(const std::vector<std::string>& args, const TempDir& dir)
{
    return run_program("/usr/bin/env", args, dir);
}

bool tool_exists(const std::string& name)
{
    TempDir scratch;
    return tool_run({"sh", "-c", "command -v " + name}, scratch).exit_code == 0;
}

// The source grid as an ASCII grid whose cells are the posts, then
// GeoTIFF in NAD27 geographic coordinates.
void grid_write(const TempDir& dir)
{
    std::ostringstream grid;
    grid.precision(17);
    double cell = 1.0 / 1200.0;
    grid << "ncols " << GRID_POSTS << "\nnrows " << GRID_POSTS << "\nxllcorner " << -105.0 - cell / 2
         << "\nyllcorner " << 36.0 - cell / 2 << "\ncellsize " << cell << "\n";
    for (int row = 0; row < GRID_POSTS; ++row) {
        for (int column = 0; column < GRID_POSTS; ++column) {
            // An uneven surface: a slope plus a pattern that differs from
            // post to post, so a shifted column or row shows.
            grid << (column ? " " : "") << 300 + 7 * row + 3 * column + (row * 13 + column * 7) % 11;
        }
        grid << "\n";
    }
    dir.write("grid.asc", grid.str());
}

std::string dir_url(const TempDir& dir)
{
    return "file://" + dir.root().string();
}

// The settings, the DEM list, the rectification file and the palette.
void region_settings(const TempDir& dir, const std::string& dem_list, const std::string& rect_records)
{
    dir.write("demlist.txt", dem_list);
    dir.write("rectification.txt", rect_records);
    dir.write("palette.tga", read_file(sample_dir() / "palette.tga"));
    dir.write("region.conf", "IMG_URLFORMAT " + dir_url(dir) + "/texture_%.4f_%.4f.gif\n"
                             "SV_IMAGEWIDTH " + IMAGE_WIDTH + "\n"
                             "SV_DEMLISTFILE " + dir.path("demlist.txt") + "\n"
                             "SV_RECTFILE " + dir.path("rectification.txt") + "\n"
                             "SV_LOWERELEVATION 300\nSV_UPPERELEVATION 600\nSV_VERBOSELEVEL 1\n");
}

// The quadrangle's DEM file: quad<column>-<row>.dem.
std::string dem_name(const Quad& quad)
{
    return "quad" + std::to_string(quad.column) + "-" + std::to_string(quad.row) + ".dem";
}

// Lays out the region's inputs in dir: the DEM of the whole grid and one
// per quadrangle (sharing edge posts), a texture per quadrangle named as
// the URL format gives it, the DEM list, the rectification file, the
// palette and the settings.
void region_inputs(const TempDir& dir, const std::string& rect_records = RECT_RECORDS)
{
    grid_write(dir);
    ASSERT_EQ(tool_run({"gdal_translate", "-q", "-a_srs", "EPSG:4267", "-ot", "Int16", "grid.asc", "grid.tif"}, dir)
                  .exit_code,
              0);
    ASSERT_EQ(tool_run({"gdal_translate", "-q", "-of", "USGSDEM", "grid.tif", "whole.dem"}, dir).exit_code, 0);
    std::string dem_list = "NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\n";
    for (const Quad& quad : QUADS) {
        std::string dem = dem_name(quad);
        std::string posts = std::to_string(QUAD_STEPS + 1);
        ASSERT_EQ(tool_run({"gdal_translate", "-q", "-srcwin", std::to_string(quad.column), std::to_string(quad.row),
                            posts, posts, "-of", "USGSDEM", "grid.tif", dem},
                           dir)
                      .exit_code,
                  0);
        dem_list += std::string("Q\tNM\t") + quad.longitude + "\t" + quad.latitude + "\t24000\t" + dir_url(dir) +
                    "/" + dem + "\n";
    }
    ASSERT_EQ(tool_run({"gdal_translate", "-q", "-of", "GIF", "-ot", "Byte", "-scale", "-outsize", "20", "20",
                        "grid.tif", "texture.gif"},
                       dir)
                  .exit_code,
              0);
    std::string texture = dir.read("texture.gif");
    for (const Quad& quad : QUADS) {
        // The name the URL format gives for the quadrangle's centre.
        char name[64];
        std::snprintf(name, sizeof name, "texture_%.4f_%.4f.gif", std::stod(quad.longitude) + 0.005,
                      std::stod(quad.latitude) - 0.005);
        dir.write(name, texture);
    }
    region_settings(dir, dem_list, rect_records);
}

// region on the 2 x 2 region into dir/out; options come first.
ProgramRun region_run(const TempDir& dir, std::vector<std::string> options = {}, const EnvChanges& extra = {})
{
    EnvChanges env = {{"PARALLEL_HOME", dir.path("parallel-home")}, {"SCENEJOBCOMMAND", std::nullopt}};
    for (const auto& change : extra) env[change.first] = change.second;
    options.insert(options.end(), {dir.path("region.conf"), UL_LONG, UL_LAT, "2", "2", dir.path("out")});
    return run_program(REGION_PATH, options, dir, env);
}

std::string quad_file(const TempDir& dir, const Quad& quad, const std::string& name)
{
    return dir.path("out/quads/" + std::string(quad.folder) + "/" + name);
}

// The lines of parallel's job log after its header.
std::vector<std::string> joblog_entries(const TempDir& dir)
{
    std::istringstream log(dir.read("out/quads/joblog.txt"));
    std::vector<std::string> entries;
    std::string line;
    std::getline(log, line);
    while (std::getline(log, line)) entries.push_back(line);
    return entries;
}

// A raster that cannot be read or holds a 0 cell.
bool raster_has_empty_cell(const std::string& path)
{
    RasterImage raster;
    if (!raster_read(path.c_str(), raster)) return true;
    for (int y = 0; y < raster.header.height; ++y) {
        for (int x = 0; x < raster.header.width; ++x) {
            if (elevation_get(raster, x, y) == 0) return true;
        }
    }
    return false;
}

void expect_raster_size(const std::string& path, int width, int height)
{
    SCOPED_TRACE(path);
    TGAFILEHEADER header;
    ASSERT_EQ(raster_read_header(path.c_str(), header), 1);
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);
    EXPECT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(TGA_HEADER_SIZE + 3 * width * height));
}

class Region : public testing::Test {
protected:
    void SetUp() override
    {
        if (!REGION_COMPLETE) GTEST_SKIP() << "region is not built here";
        if (!tool_exists("gdal_translate")) GTEST_SKIP() << "gdal_translate is not installed (scripts/setup.sh)";
    }
};

// The elevation mosaic of the four quadrangles is relief's raster of the
// whole DEM, cell for cell: geographic quadrangles share their edge posts
// and the grid rule leaves each one's last column and row out.
TEST_F(Region, MosaicEqualsTheWholeDem)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(region_inputs(dir));
    ProgramRun run = region_run(dir, {"--jobs", "4", "--render"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // The renderer draws the mosaic's scene where it is installed beside
    // region; elsewhere region says so and ends as without --render.
    if (fs::exists(fs::path(CHAIN_BIN_DIR) / "solvane")) {
        expect_raster_size(dir.path("out/image000.tga"), 640, 480);
    } else {
        EXPECT_NE(run.err.find("region: the renderer solvane is not installed; scene.scy was not rendered\n"),
                  std::string::npos)
            << run.err;
    }
    ASSERT_EQ(tool_run({RELIEF_PATH, "whole.dem", "whole.tga"}, dir).exit_code, 0);
    // Every post is above 0: a cell of 0 is one no profile reached, a
    // column or row lost to the coordinates' rounding noise.
    ASSERT_FALSE(raster_has_empty_cell(dir.path("whole.tga")));
    for (const Quad& quad : QUADS) {
        ASSERT_FALSE(raster_has_empty_cell(quad_file(dir, quad, "elevation.tga"))) << quad.folder;
    }

    RasterImage whole;
    RasterImage mosaic;
    ASSERT_EQ(raster_read(dir.path("whole.tga").c_str(), whole), 1);
    ASSERT_EQ(raster_read(dir.path("out/elevation.tga").c_str(), mosaic), 1);
    ASSERT_EQ(whole.header.width, ELEVATION_SIDE);
    ASSERT_EQ(whole.header.height, ELEVATION_SIDE);
    ASSERT_EQ(mosaic.header.width, whole.header.width);
    ASSERT_EQ(mosaic.header.height, whole.header.height);
    int differing = 0;
    for (int y = 0; y < ELEVATION_SIDE; ++y) {
        for (int x = 0; x < ELEVATION_SIDE; ++x) {
            if (elevation_get(mosaic, x, y) != elevation_get(whole, x, y) && differing++ == 0) {
                ADD_FAILURE() << "first differing cell: column " << x << ", row " << y;
            }
        }
    }
    EXPECT_EQ(differing, 0);

    // The northern textures were stretched from 30 to 34 pixels.
    expect_raster_size(dir.path("out/texture.tga"), TEXTURE_WIDTH, TEXTURE_HEIGHT);
    std::string scy = dir.read("out/scene.scy");
    // 68 / 2, -40 / 2, 68 / 24 and 40 / 24.
    for (const char* line : {"BeobXA=34.00\r\n", "BeobYA=-20.00\r\n", "HDateiSkalaX=2.83333\r\n",
                             "HDateiSkalaY=1.66667\r\n"}) {
        EXPECT_NE(scy.find(line), std::string::npos) << line;
    }
    // A PNG file: its eight-byte signature.
    ASSERT_TRUE(dir.exists("out/preview.png"));
    EXPECT_EQ(dir.read("out/preview.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// A quadrangle whose DEM is missing is reported with its folder and its
// messages, the other three are kept, and --resume-failed runs only that
// one once the DEM is in place, then the mosaic.
TEST_F(Region, MissingDemReportedThenResumed)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(region_inputs(dir));
    const Quad& missing = QUADS[3];
    std::string dem = dem_name(missing);
    fs::rename(dir.root() / dem, dir.root() / "away.dem");
    // Region runs the quadrangles of this machine itself: a GNU parallel
    // first on PATH that only leaves a mark is never started.
    fs::create_directories(dir.root() / "fake-bin");
    dir.write("fake-bin/parallel", "#!/bin/sh\n: > \"$0.started\"\nexit 1\n");
    fs::permissions(dir.root() / "fake-bin/parallel", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const EnvChanges fake_parallel = {{"PATH", dir.path("fake-bin") + ":" + (path ? path : "")}};

    ProgramRun first = region_run(dir, {"--jobs", "4"}, fake_parallel);
    EXPECT_EQ(first.exit_code, 1);
    std::string folder = dir.path("out/quads/" + std::string(missing.folder));
    EXPECT_NE(first.err.find("region: quadrangle " + std::string(missing.folder) +
                             " failed (exit code 1); its folder: " + folder + "\n"),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("    Cannot fetch \"file://" + dir.path(dem) + "\""), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("region: 1 of 4 quadrangles failed; the others are kept."), std::string::npos);
    for (const Quad& quad : QUADS) {
        if (&quad == &missing) continue;
        EXPECT_TRUE(fs::exists(quad_file(dir, quad, "elevation.tga"))) << quad.folder;
        EXPECT_TRUE(fs::exists(quad_file(dir, quad, "texture.tga"))) << quad.folder;
    }
    EXPECT_FALSE(fs::exists(quad_file(dir, missing, "texture.tga")));
    EXPECT_FALSE(dir.exists("out/elevation.tga"));
    EXPECT_FALSE(dir.exists("out/scene.scy"));
    ASSERT_EQ(joblog_entries(dir).size(), 4u);

    fs::rename(dir.root() / "away.dem", dir.root() / dem);
    ProgramRun resumed = region_run(dir, {"--jobs", "4", "--resume-failed"}, fake_parallel);
    ASSERT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
    EXPECT_FALSE(dir.exists("fake-bin/parallel.started"));
    std::vector<std::string> entries = joblog_entries(dir);
    ASSERT_EQ(entries.size(), 5u) << "only the failed quadrangle runs again";
    EXPECT_EQ(entries.back().substr(0, 2), "4\t");
    expect_raster_size(dir.path("out/elevation.tga"), ELEVATION_SIDE, ELEVATION_SIDE);
    expect_raster_size(dir.path("out/texture.tga"), TEXTURE_WIDTH, TEXTURE_HEIGHT);
    EXPECT_TRUE(dir.exists("out/scene.scy"));
    EXPECT_TRUE(dir.exists("out/preview.png"));
}

// The texture of a region is the one a single job makes of the whole area:
// the quadrangles' photographs are crops of one photograph rectified with
// their own records, and the tint layer is made once for the whole mosaic,
// so no quadrangle's border shows at a seam, whatever the operator blends.
TEST_F(Region, TextureEqualsOneJobOnTheWholeArea)
{
    TempDir dir;
    // Each quadrangle's photograph is its quarter of a 48 x 48 one, 24 x 24
    // pixels whose outer edges are its area's edges (warp's corners are
    // the pixels' outer corners: these records leave a photograph as it is).
    ASSERT_NO_FATAL_FAILURE(
        region_inputs(dir, "36.02 0 0 24 0 0 24 24 24 24 24\n36.01 0 0 24 0 0 24 24 24 24 24\n"));
    ASSERT_EQ(tool_run({"gdal_translate", "-q", "-of", "GIF", "-ot", "Byte", "-scale", "-outsize", "48", "48",
                        "grid.tif", "whole.gif"},
                       dir)
                  .exit_code,
              0);
    for (const Quad& quad : QUADS) {
        char name[64];
        std::snprintf(name, sizeof name, "texture_%.4f_%.4f.gif", std::stod(quad.longitude) + 0.005,
                      std::stod(quad.latitude) - 0.005);
        ASSERT_EQ(tool_run({"gdal_translate", "-q", "-of", "GIF", "-srcwin", std::to_string(quad.column * 2),
                            std::to_string(quad.row * 2), "24", "24", "whole.gif", name},
                           dir)
                      .exit_code,
                  0);
    }
    dir.write("region.conf", dir.read("region.conf") + "SV_COLOROPERATOR + 0.6 0.4\n");
    ProgramRun run = region_run(dir, {"--jobs", "4"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    // One job on the whole area, in a folder of its own.
    fs::create_directories(dir.root() / "whole");
    dir.write("whole/palette.tga", dir.read("palette.tga"));
    dir.write("whole/demlist.txt", "NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\nW\tNM\t-105\t36.02\t24000\t" +
                                       dir_url(dir) + "/whole.dem\n");
    dir.write("whole/rectification.txt", "36.02 0 0 48 0 0 48 48 48 48 48\n");
    dir.write("whole/whole.conf", "IMG_URLFORMAT " + dir_url(dir) + "/whole.gif?%f%f\n"
                                  "SV_IMAGEWIDTH 0.02\n"
                                  "SV_DEMLISTFILE " + dir.path("whole/demlist.txt") + "\n"
                                  "SV_RECTFILE " + dir.path("whole/rectification.txt") + "\n"
                                  "SV_LOWERELEVATION 300\nSV_UPPERELEVATION 600\nSV_COLOROPERATOR + 0.6 0.4\n");
    const char* path = std::getenv("PATH");
    ProgramRun whole = run_program(
        "/bin/sh", {"-c", "cd whole && exec \"$0\" -105 36.02", SCENEJOB_PATH}, dir,
        {{"SCENEJOBCONFPATH", dir.path("whole/whole.conf")},
         {"SCENEJOBCOMMAND", std::nullopt},
         {"PATH", std::string(CHAIN_BIN_DIR) + ":" + (path ? path : "")}});
    ASSERT_EQ(whole.exit_code, 0) << whole.out << whole.err;

    RasterImage expected;
    RasterImage mosaic;
    ASSERT_EQ(raster_read(dir.path("whole/texture.tga").c_str(), expected), 1);
    ASSERT_EQ(raster_read(dir.path("out/texture.tga").c_str(), mosaic), 1);
    ASSERT_EQ(mosaic.header.width, expected.header.width);
    ASSERT_EQ(mosaic.header.height, expected.header.height);
    int differing = 0;
    for (int y = 1; y + 1 < expected.header.height; ++y) {
        for (int x = 1; x + 1 < expected.header.width; ++x) {
            unsigned char a[3];
            unsigned char b[3];
            raster_get_pixel(expected, x, y, a);
            raster_get_pixel(mosaic, x, y, b);
            if ((a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) && differing++ == 0) {
                ADD_FAILURE() << "first differing pixel: column " << x << ", row " << y;
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

// The cases below need POSIX signals, flock and a file-size limit, as
// region itself does.
#ifdef LIMITED_PATH
// A stop by a signal while the quadrangles run (each held up in grab,
// fetching its photograph from a FIFO no one writes): region stops them
// all, names them, says how to go on, and ends with the signal; no job
// holds a folder afterwards, and --resume-failed makes the clean products.
struct StopCase {
    const char* name;
    int signal_number;
    int side;  // the region's columns and rows: 1 runs its one job without GNU parallel
};

void PrintTo(const StopCase& stop, std::ostream* out)
{
    *out << stop.name;
}

class RegionStop : public Region, public testing::WithParamInterface<StopCase> {};

TEST_P(RegionStop, QuadranglesStopAndResume)
{
    const StopCase& stop = GetParam();
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(region_inputs(dir));
    std::vector<std::string> textures;
    for (const Quad& quad : QUADS) {
        char name[64];
        std::snprintf(name, sizeof name, "texture_%.4f_%.4f.gif", std::stod(quad.longitude) + 0.005,
                      std::stod(quad.latitude) - 0.005);
        textures.push_back(name);
        fs::remove(dir.root() / name);
        ASSERT_EQ(tool_run({"mkfifo", name}, dir).exit_code, 0);
    }
    // bash with job control, so that region in the background keeps its
    // own SIGINT; the signal goes once every job holds its folder.
    std::string script = "set -m\n\"$0\" --jobs 4 \"$@\" > region.out 2> region.err &\npid=$!\n"
                         "for i in $(seq 200); do\n"
                         "  n=$(ls out/quads/*/.region.lock 2>/dev/null | wc -l)\n"
                         "  [ \"$n\" -eq " + std::to_string(stop.side * stop.side) + " ] && break\n"
                         "  sleep 0.05\ndone\nsleep 0.1\n"
                         "kill -" + std::to_string(stop.signal_number) + " $pid\nwait $pid\necho $?\n";
    const std::string side = std::to_string(stop.side);
    ProgramRun run = run_program(
        "/bin/bash",
        {"-c", script, REGION_PATH, dir.path("region.conf"), UL_LONG, UL_LAT, side, side, dir.path("out")}, dir,
        {{"PARALLEL_HOME", dir.path("parallel-home")}, {"SCENEJOBCOMMAND", std::nullopt}});
    std::string err = dir.read("region.err");
    ASSERT_EQ(run.out, std::to_string(128 + stop.signal_number) + "\n") << err;
    const std::string unfinished = stop.side == 1 ? "1 of 1 quadrangles did not finish: -105_36.02\n"
                                                  : "4 of 4 quadrangles did not finish: -105_36.02 -104.99_36.02 "
                                                    "-105_36.01 -104.99_36.01\n";
    EXPECT_NE(err.find(unfinished), std::string::npos) << err;
    EXPECT_NE(err.find("run again with --resume-failed"), std::string::npos) << err;
    // No job of the run is left: every folder's lock is free.
    for (int q = 0; q < stop.side * stop.side; ++q) {
        EXPECT_EQ(tool_run({"flock", "-n", quad_file(dir, QUADS[q], ".region.lock"), "true"}, dir).exit_code, 0)
            << QUADS[q].folder;
    }

    std::string texture = dir.read("texture.gif");
    for (const std::string& name : textures) {
        fs::remove(dir.root() / name);
        dir.write(name, texture);
    }
    std::vector<std::string> args = {"--jobs", "4", "--resume-failed", dir.path("region.conf"), UL_LONG, UL_LAT,
                                     side, side, dir.path("out")};
    ProgramRun resumed = run_program(REGION_PATH, args, dir,
                                     {{"PARALLEL_HOME", dir.path("parallel-home")}, {"SCENEJOBCOMMAND", std::nullopt}});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
    // Alone, the northern quadrangle keeps its 30 pixels.
    expect_raster_size(dir.path("out/texture.tga"), stop.side == 1 ? 30 : TEXTURE_WIDTH, stop.side * 20);
    // Nothing of the mosaic is left (the quadrangles' folders are their
    // programs' to keep clean).
    for (const auto& entry : fs::directory_iterator(dir.root() / "out")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".part"), std::string::npos) << entry.path();
        EXPECT_EQ(name.rfind("mosaic.", 0), std::string::npos) << entry.path();
    }
}

const StopCase STOP_CASES[] = {{"Interrupt", SIGINT, 2},
                               {"Terminate", SIGTERM, 2},
                               {"HangUp", SIGHUP, 2},
                               {"InterruptTheOneJob", SIGINT, 1}};

INSTANTIATE_TEST_SUITE_P(Signals, RegionStop, testing::ValuesIn(STOP_CASES),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A stop while the mosaic is made (here in a texture pass of mosaic that
// waits for ever: a copy of region whose folder holds it): the step stops, nothing of the
// mosaic is left, region says how to go on and ends with the signal.
TEST_F(Region, StopDuringTheMosaic)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(region_inputs(dir));
    ProgramRun first = region_run(dir, {"--jobs", "4"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    fs::create_directories(dir.root() / "bin");
    for (const auto& entry : fs::directory_iterator(CHAIN_BIN_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name != "mosaic" && name != "region") fs::create_symlink(entry.path(), dir.root() / "bin" / name);
    }
    fs::copy_file(REGION_PATH, dir.root() / "bin/region");
    // The mosaic's run that tints hangs.
    dir.write("bin/mosaic", "#!/bin/sh\ncase $1 in --tint*) : > \"$0.started\"; exec sleep 30 ;; esac\nexec \"" +
                                (fs::path(CHAIN_BIN_DIR) / "mosaic").string() + "\" \"$@\"\n");
    fs::permissions(dir.root() / "bin/mosaic", fs::perms::owner_all);
    std::string script = "set -m\n\"$0\" --resume-failed \"$@\" > region.out 2> region.err &\npid=$!\n"
                         "for i in $(seq 200); do [ -f bin/mosaic.started ] && break; sleep 0.05; done\n"
                         "kill -INT $pid\nwait $pid\necho $?\n";
    ProgramRun run = run_program("/bin/bash",
                                 {"-c", script, dir.path("bin/region"), dir.path("region.conf"), UL_LONG, UL_LAT, "2",
                                  "2", dir.path("out")},
                                 dir, {{"PARALLEL_HOME", dir.path("parallel-home")}});
    std::string err = dir.read("region.err");
    EXPECT_EQ(run.out, std::to_string(128 + SIGINT) + "\n") << err;
    EXPECT_NE(err.find("region: stopped by SIGINT while making the mosaic; the quadrangles are complete: run again "
                       "with --resume-failed to make it\n"),
              std::string::npos)
        << err;
    for (const auto& entry : fs::directory_iterator(dir.root() / "out")) {
        EXPECT_EQ(entry.path().filename().string().rfind("mosaic.", 0), std::string::npos) << entry.path();
    }
    // The elevation mosaic made before the stop is not left behind.
    EXPECT_FALSE(dir.exists("out/quads/elevation.tga"));
}

// A job that an earlier run left holding a quadrangle's folder is not
// raced: region refuses before anything runs.
TEST_F(Region, FolderHeldByAnEarlierJobIsRefused)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(region_inputs(dir));
    const Quad& held = QUADS[1];
    fs::create_directories(dir.root() / "out/quads" / held.folder);
    // The "job": a lock held while the region starts, released after it.
    ProgramRun run = run_program(
        "/bin/sh",
        {"-c", "lock=$1; shift; exec flock \"$lock\" \"$0\" \"$@\"", REGION_PATH, quad_file(dir, held, ".region.lock"), "--jobs", "4",
         dir.path("region.conf"), UL_LONG, UL_LAT, "2", "2", dir.path("out")},
        dir, {{"PARALLEL_HOME", dir.path("parallel-home")}});
    EXPECT_EQ(run.exit_code, 9);
    EXPECT_EQ(run.err, "region: a job of an earlier run still works in quadrangle " + std::string(held.folder) +
                           " of \"" + dir.path("out/quads") + "\"; wait for it to end or stop it\n");
    EXPECT_FALSE(dir.exists("out/quads/joblog.txt"));
}

// A full disk (here a file-size limit) while the mosaic is made: the file
// that could not be written is named, nothing is left half-written, and
// --resume-failed makes the mosaic once there is room.
TEST_F(Region, FullDiskAtTheMosaicThenResumed)
{
    TempDir dir;
    // 200 x 100 photographs: each quadrangle's file fits under the limit,
    // the 400 x 200 mosaic does not.
    ASSERT_NO_FATAL_FAILURE(
        region_inputs(dir, "36.02 0 0 19 0 0 19 19 19 200 100\n36.01 0 0 19 0 0 19 19 19 200 100\n"));
    std::vector<std::string> args = {"100000", "0", REGION_PATH, "--jobs", "4", dir.path("region.conf"),
                                     UL_LONG, UL_LAT, "2", "2", dir.path("out")};
    ProgramRun full = run_program(LIMITED_PATH, args, dir, {{"PARALLEL_HOME", dir.path("parallel-home")}});
    EXPECT_EQ(full.exit_code, 6) << full.err;
    EXPECT_NE(full.err.find("Cannot write output file \"" + dir.path("out/")), std::string::npos) << full.err;
    EXPECT_NE(full.err.find("region: the texture mosaic could not be made\n"), std::string::npos) << full.err;
    EXPECT_FALSE(dir.exists("out/texture.tga"));
    EXPECT_FALSE(dir.exists("out/elevation.tga"));
    EXPECT_FALSE(dir.exists("out/quads/elevation.tga"));

    ProgramRun resumed = region_run(dir, {"--jobs", "4", "--resume-failed"});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
    expect_raster_size(dir.path("out/texture.tga"), 400, 200);
    for (const auto& entry : fs::directory_iterator(dir.root() / "out")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "elevation.tga" || name == "texture.tga" || name == "scene.scy" ||
                    name == "preview.png" || name == "quads")
            << name;
    }
}

#endif

// The quadrangles run on a "machine" reached through a stand-in for ssh
// that runs the command in another folder: with the inputs transferred and
// the folders returned by parallel, or with OUTPUT_DIR shared.
struct RemoteCase {
    const char* name;
    bool shared;
    std::vector<std::string> logins;  // the -S values; ":" is this machine
};

void PrintTo(const RemoteCase& remote, std::ostream* out)
{
    *out << remote.name;
}

// Other machines are reached through GNU parallel, which this machine's
// quadrangles do without.
class RegionRemote : public Region, public testing::WithParamInterface<RemoteCase> {
protected:
    void SetUp() override
    {
        Region::SetUp();
        if (!IsSkipped() && !tool_exists("parallel")) GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh)";
    }
};

TEST_P(RegionRemote, QuadranglesRunThroughSsh)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(region_inputs(dir));
    TempDir remote;
    // The stand-in takes ssh's options and the host, then runs the command
    // in the remote folder as that machine's login folder, with the login
    // shell in SHELL as sshd sets it (parallel's remote wrapper runs each
    // job with $SHELL and does nothing without it).
    dir.write("ssh-log.txt", "");
    dir.write("fake-ssh", "#!/bin/sh\n"
                          "echo \"$*\" >> '" + dir.path("ssh-log.txt") + "'\n"
                          "while [ $# -gt 0 ]; do\n"
                          "  case $1 in\n"
                          "    -l|-p|-o|-i|-F|-S) shift 2 ;;\n"
                          "    -*) shift ;;\n"
                          "    *) shift; break ;;\n"
                          "  esac\n"
                          "done\n"
                          "[ \"$1\" = -- ] && shift\n"
                          "cd '" + remote.root().string() + "' || exit 255\n"
                          "HOME='" + remote.root().string() + "' SHELL=/bin/sh exec sh -c \"$*\"\n");
    fs::permissions(dir.root() / "fake-ssh", fs::perms::owner_all);
    // The stand-in is named relative to where region starts.
    std::vector<std::string> options = {"--ssh", "./fake-ssh"};
    bool reaches_remote = false;
    for (const std::string& login : GetParam().logins) {
        options.insert(options.end(), {"-S", login});
        reaches_remote = reaches_remote || login.find("remote") != std::string::npos;
    }
    if (GetParam().shared) options.push_back("--shared");
    // The remote machine has the chain on PATH; this one need not.
    const char* path = std::getenv("PATH");
    EnvChanges env;
    if (reaches_remote) env["PATH"] = std::string(CHAIN_BIN_DIR) + ":" + (path ? path : "");
    ProgramRun run = region_run(dir, options, env);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    std::string ssh_log = dir.read("ssh-log.txt");
    EXPECT_EQ(ssh_log.find("remote") != std::string::npos, reaches_remote) << ssh_log;
    EXPECT_EQ(ssh_log.find("rsync") != std::string::npos, reaches_remote && !GetParam().shared) << ssh_log;
    if (reaches_remote && !GetParam().shared) {
        // The four inputs go to the machine once, not with every job, and
        // nothing of the run is left there.
        std::size_t sends = 0;
        for (std::size_t at = ssh_log.find("rsync --server -l"); at != std::string::npos;
             at = ssh_log.find("rsync --server -l", at + 1)) {
            ++sends;
        }
        EXPECT_EQ(sends, 4u) << ssh_log;
        EXPECT_FALSE(fs::exists(remote.root() / ".parallel") && !fs::is_empty(remote.root() / ".parallel"))
            << "left on the other machine";
    }
    for (const Quad& quad : QUADS) {
        EXPECT_TRUE(fs::exists(quad_file(dir, quad, "elevation.tga"))) << quad.folder;
        EXPECT_TRUE(fs::exists(quad_file(dir, quad, "scenejob.log"))) << quad.folder;
    }
    for (const auto& entry : joblog_entries(dir)) {
        const bool here = entry.find("\t:\t") != std::string::npos;
        EXPECT_TRUE(here || entry.find("\tremote\t") != std::string::npos) << entry;
        EXPECT_TRUE(!here || std::find(GetParam().logins.begin(), GetParam().logins.end(), "1/:") !=
                                 GetParam().logins.end() ||
                    std::find(GetParam().logins.begin(), GetParam().logins.end(), ":") != GetParam().logins.end())
            << entry;
    }
    expect_raster_size(dir.path("out/elevation.tga"), ELEVATION_SIDE, ELEVATION_SIDE);
    expect_raster_size(dir.path("out/texture.tga"), TEXTURE_WIDTH, TEXTURE_HEIGHT);
}

const RemoteCase REMOTE_CASES[] = {{"TransferAndReturn", false, {"2/remote"}},
                                   {"SharedFolder", true, {"2/remote"}},
                                   {"ThisMachineAlone", false, {":"}},
                                   {"ThisMachineBesideAnother", false, {"1/:", "1/remote"}}};

INSTANTIATE_TEST_SUITE_P(Paths, RegionRemote, testing::ValuesIn(REMOTE_CASES),
                         [](const testing::TestParamInfo<RemoteCase>& info) { return std::string(info.param.name); });

// What region refuses before any quadrangle runs: nothing is made in
// OUTPUT_DIR but what the case itself put there.
struct RefusalCase {
    const char* name;
    std::vector<std::string> options;    // before the six operands
    const char* ul_long;                 // the ULlong operand
    const char* settings_line;           // appended to the settings
    const char* removed;                 // an input file taken away
    const char* rect_records;
    const char* unlisted;                // a quadrangle the DEM list lacks
    int exit_code;
    const char* err;                     // "@DIR@" stands for the folder
};

const RefusalCase REFUSAL_CASES[] = {
    {"BaselineRuns", {}, UL_LONG, "", "", RECT_RECORDS, "", 1, nullptr},
    {"ImageWidthZero", {}, UL_LONG, "SV_IMAGEWIDTH 0\n", "", RECT_RECORDS, "", 2,
     "region: SV_IMAGEWIDTH in \"@DIR@/region.conf\" must be above 0 to lay out the quadrangles\n"},
    {"NoSettings", {}, UL_LONG, "", "region.conf", RECT_RECORDS, "", 2,
     "region: cannot read the settings file \"@DIR@/region.conf\"\n"},
    {"NoDemList", {}, UL_LONG, "", "demlist.txt", RECT_RECORDS, "", 2,
     "region: cannot read the DEM list file \"@DIR@/demlist.txt\"\n"},
    {"NoPalette", {}, UL_LONG, "", "palette.tga", RECT_RECORDS, "", 2,
     "region: cannot read the palette \"@DIR@/palette.tga\"\n"},
    // 2 x 40000 pixels wide: one column fits, both rows do.
    {"MosaicTooWide", {}, UL_LONG, "", "",
     "36.02 0 0 19 0 0 19 19 19 40000 20\n36.01 0 0 19 0 0 19 19 19 40000 20\n", "", 4,
     "region: the texture mosaic would be 80000 x 40 pixels, above 65535; "
     "the largest region that fits is 1 x 2 quadrangles\n"},
    // The lookups serve only some quadrangles: the largest region they serve.
    {"NoRecordOfARow", {}, UL_LONG, "", "", "36.02 0 0 19 0 0 19 19 19 30 20\n", "", 2,
     "region: the DEM list and the rectification file serve 2 of 4 quadrangles (the first one without its "
     "records: -105_36.01); the largest region they serve from the north-west corner is 2 x 1 quadrangles\n"},
    {"NoDemRecord", {}, UL_LONG, "", "", RECT_RECORDS, "-105_36.01", 2,
     "region: the DEM list and the rectification file serve 3 of 4 quadrangles (the first one without its "
     "records: -105_36.01); the largest region they serve from the north-west corner is 2 x 1 quadrangles\n"},
    {"ResumeOtherRegion", {"--resume-failed"}, UL_LONG, "", "", RECT_RECORDS, "", 8,
     "region: \"@DIR@/out\" holds another region; --resume-failed resumes only the same quadrangles\n"},
    {"LongitudeNotANumber", {}, "west", "", "", RECT_RECORDS, "", 10,
     "region: ULlong must be a decimal number, not 'west'\nTry 'region --help' for more information.\n"},
    {"JobsNotANumber", {"--jobs", "all"}, UL_LONG, "", "", RECT_RECORDS, "", 10,
     "region: --jobs needs a whole number above 0, not 'all'\nTry 'region --help' for more information.\n"},
    {"UnknownOption", {"--fast"}, UL_LONG, "", "", RECT_RECORDS, "", 10,
     "region: unrecognized option '--fast'\nTry 'region --help' for more information.\n"},
};

void PrintTo(const RefusalCase& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class RegionRefusal : public Region, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RegionRefusal, NothingRuns)
{
    const RefusalCase& refusal = GetParam();
    TempDir dir;
    // Every quadrangle has its records; their DEMs are missing.
    std::string dem_list = "NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\n";
    for (const Quad& quad : QUADS) {
        if (std::string(quad.folder) == refusal.unlisted) continue;
        dem_list += std::string("Q\tNM\t") + quad.longitude + "\t" + quad.latitude + "\t24000\t" + dir_url(dir) +
                    "/missing.dem\n";
    }
    region_settings(dir, dem_list, refusal.rect_records);
    dir.write("region.conf", dir.read("region.conf") + refusal.settings_line);
    if (*refusal.removed) fs::remove(dir.root() / refusal.removed);
    if (refusal.options == std::vector<std::string>{"--resume-failed"}) {
        fs::create_directories(dir.root() / "out/quads");
        dir.write("out/quads/list.txt", "-100_40\t-100\t40\n");
    }
    std::vector<std::string> args = refusal.options;
    args.insert(args.end(), {dir.path("region.conf"), refusal.ul_long, UL_LAT, "2", "2", dir.path("out")});
    EnvChanges env = {{"PARALLEL_HOME", dir.path("parallel-home")}};
    ProgramRun run = run_program(REGION_PATH, args, dir, env);
    EXPECT_EQ(run.exit_code, refusal.exit_code) << run.err;
    if (!refusal.err) {
        // The baseline: with every input in place, the quadrangles run (and
        // fail, as the DEM list is empty).
        EXPECT_TRUE(dir.exists("out/quads/joblog.txt"));
        return;
    }
    std::string err = refusal.err;
    for (std::size_t at = err.find("@DIR@"); at != std::string::npos; at = err.find("@DIR@")) {
        err.replace(at, 5, dir.root().string());
    }
    EXPECT_EQ(run.err, err);
    EXPECT_FALSE(dir.exists("out/quads/joblog.txt"));
    EXPECT_FALSE(dir.exists("out/quads/scenejob.conf"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionRefusal, testing::ValuesIn(REFUSAL_CASES),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// One table of settings files read by scenejob (what its batch job says)
// and by region (region-query, its reader): both read every case alike.
struct SettingsCase {
    const char* name;
    const char* lines;        // before the lookups' two lines
    const char* url_centre;   // the texture URL's centre for the corner -105, 36
    const char* elevations;   // tint's last two arguments
    const char* color_operator;
};

const SettingsCase SETTINGS_CASES[] = {
    {"BareKeyKeepsTheValue", "SV_IMAGEWIDTH 0.125\nSV_IMAGEWIDTH\n", "-104.9375_35.9375", "0 8192", "* 0 0"},
    {"LastLineWins", "SV_IMAGEWIDTH 0.5\nSV_IMAGEWIDTH 0.25\nSV_COLOROPERATOR + 1 1\nSV_COLOROPERATOR + 0.6 0.4\n",
     "-104.8750_35.8750", "0 8192", "+ 0.6 0.4"},
    {"CommentsIndentsAndCrLf", "  # SV_IMAGEWIDTH 9\r\n\tSV_IMAGEWIDTH 0.125\r\nSV_LOWERELEVATION\t250\r\n",
     "-104.9375_35.9375", "250 8192", "* 0 0"},
    {"NumbersAsTheyLead", "SV_IMAGEWIDTH .25e0x\nSV_LOWERELEVATION 12abc\nSV_UPPERELEVATION -40\n",
     "-104.8750_35.8750", "12 -40", "* 0 0"},
    {"KeyAsAPrefix", "SV_IMAGEWIDTHS 0.5\n", "-104.7500_35.7500", "0 8192", "* 0 0"},
};

void PrintTo(const SettingsCase& settings, std::ostream* out)
{
    *out << settings.name;
}

class RegionSettings : public Region, public testing::WithParamInterface<SettingsCase> {};

TEST_P(RegionSettings, ReadAsScenejobReadsThem)
{
    const SettingsCase& settings = GetParam();
    TempDir dir;
    dir.write("demlist.txt", "NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\nQ\tNM\t-105\t36\t24000\tfile:///x/q.dem\n");
    dir.write("rectification.txt", "36 0 0 19 0 0 19 19 19 30 20\n");
    std::string conf = std::string("IMG_URLFORMAT file:///x/t_%.4f_%.4f.gif\n") + settings.lines +
                       "SV_DEMLISTFILE " + dir.path("demlist.txt") + "\nSV_RECTFILE " + dir.path("rectification.txt") +
                       "\n";
    dir.write("job.conf", conf);

    // scenejob writes its job and hands it to an interpreter that does nothing.
    ProgramRun job = run_program(SCENEJOB_PATH, {"-105", "36"}, dir,
                                 {{"SCENEJOBCONFPATH", dir.path("job.conf")}, {"COMSPEC", std::string("/bin/true")},
                                  {"SCENEJOBCOMMAND", std::nullopt}});
    ASSERT_EQ(job.exit_code, 0) << job.out << job.err;
    std::string script = dir.read("SCENEJOB.BAT");
    EXPECT_NE(script.find(std::string("t_") + settings.url_centre + ".gif"), std::string::npos) << script;
    EXPECT_NE(script.find(std::string("color.tga ") + settings.elevations), std::string::npos) << script;
    EXPECT_NE(script.find(std::string("texture.tga ") + settings.color_operator + " 18"), std::string::npos) << script;

    ProgramRun query =
        run_program(std::string(CHAIN_BIN_DIR) + "/region-query", {"plan", "job.conf", "-105", "36", "1", "1", "9"}, dir);
    ASSERT_EQ(query.exit_code, 0) << query.err;
    std::istringstream lines(query.out);
    std::string width, dem_list, rect_file, lower, upper, color_operator;
    std::getline(lines, width);
    std::getline(lines, dem_list);
    std::getline(lines, rect_file);
    std::getline(lines, lower);
    std::getline(lines, upper);
    std::getline(lines, color_operator);
    // The texture URL's centre that region-query's width gives.
    char centre[64];
    const double w = std::stod(width);
    std::snprintf(centre, sizeof centre, "%.4f_%.4f", -105 + w / 2, 36 - w / 2);
    EXPECT_EQ(centre, std::string(settings.url_centre));
    EXPECT_EQ(dem_list, dir.path("demlist.txt"));
    EXPECT_EQ(rect_file, dir.path("rectification.txt"));
    EXPECT_EQ(lower + " " + upper, settings.elevations);
    EXPECT_EQ(color_operator, settings.color_operator);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionSettings, testing::ValuesIn(SETTINGS_CASES),
                         [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

#ifdef LIMITED_PATH
// How region starts one quadrangle's job here (region-query job): the
// folder made and the file copied into it, the program run in it with
// its messages in the log, in a session of its own, holding the folder's
// lock; a folder whose lock another job holds is left alone, log and all;
// a program that cannot run is named in the log.
TEST(RegionJob, FolderLockLogAndSession)
{
    TempDir dir;
    dir.write("palette.tga", "palette bytes");
    const std::string query = std::string(CHAIN_BIN_DIR) + "/region-query";
    const std::string script =
        "flock -n .region.lock true; echo \"lock $?\"; echo \"$1\" >&2; "
        "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo session; pwd; exit 3";
    ProgramRun run = run_program(query,
                                 {"job", "q1", "palette.tga", ".region.lock", "75", "scenejob.log", "/bin/sh", "-c",
                                  script, "sh", "the argument"},
                                 dir);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(dir.read("q1/palette.tga"), "palette bytes");
    EXPECT_EQ(dir.read("q1/scenejob.log"), "lock 1\nthe argument\nsession\n" + dir.path("q1") + "\n");
    EXPECT_EQ(tool_run({"flock", "-n", dir.path("q1/.region.lock"), "true"}, dir).exit_code, 0);

    // The same folder while another job holds its lock.
    ProgramRun busy = run_program("/bin/sh",
                                  {"-c", "exec flock q1/.region.lock \"$@\"", "sh", query, "job", "q1", "palette.tga",
                                   ".region.lock", "75", "scenejob.log", "/bin/sh", "-c", "echo ran"},
                                  dir);
    EXPECT_EQ(busy.exit_code, 75) << busy.err;
    EXPECT_EQ(busy.out + busy.err, "");
    EXPECT_EQ(dir.read("q1/scenejob.log"), "lock 1\nthe argument\nsession\n" + dir.path("q1") + "\n");

    ProgramRun missing = run_program(
        query, {"job", "q2", "palette.tga", ".region.lock", "75", "scenejob.log", dir.path("no-such-program")}, dir);
    EXPECT_EQ(missing.exit_code, 127);
    EXPECT_EQ(dir.read("q2/scenejob.log"),
              "region-query: cannot run \"" + dir.path("no-such-program") + "\": No such file or directory\n");

    // A folder that cannot be made (its parent is missing): nothing runs.
    ProgramRun unmade = run_program(
        query, {"job", "none/q3", "palette.tga", ".region.lock", "75", "scenejob.log", "/bin/sh", "-c", ": > ran"},
        dir);
    EXPECT_EQ(unmade.exit_code, 4);
    EXPECT_EQ(unmade.err, "region-query: cannot make the folder \"none/q3\": No such file or directory\n");
    EXPECT_FALSE(dir.exists("ran"));
}

// What region reads and writes before its jobs, each in one program: the
// layout (the corners' names as the folders take them, quiet lookups), and
// the run's lock held by region's own descriptor after region-query has
// ended, the refusals and the quadrangles' inputs.
TEST(RegionQuery, PlanAndPrepare)
{
    TempDir dir;
    dir.write("demlist.txt", "NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\nQ\tNM\t-0.25\t0.1\t24000\tfile:///q.dem\n");
    dir.write("rect.txt", "0.1 0 0 19 0 0 19 19 19 30 20\n");
    const std::string settings = "SV_IMAGEWIDTH 0.25\nSV_DEMLISTFILE demlist.txt\nSV_RECTFILE rect.txt\n";
    dir.write("region.conf", settings);
    const std::string query = std::string(CHAIN_BIN_DIR) + "/region-query";
    ProgramRun plan = run_program(query, {"plan", "region.conf", "-0.25", "0.1", "3", "2", "9"}, dir);
    EXPECT_EQ(plan.exit_code, 0);
    EXPECT_EQ(plan.err, "");
    // The settings, the processors, the columns' longitudes and the rows'
    // latitudes, the rows' records and the corners' records.
    std::vector<std::string> lines;
    std::istringstream out(plan.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 20u) << plan.out;
    EXPECT_GE(std::stoi(lines[6]), 1);
    lines.erase(lines.begin() + 6);
    EXPECT_EQ(lines, (std::vector<std::string>{"0.25", "demlist.txt", "rect.txt", "0", "8192", "* 0 0", "-0.25", "0",
                                               "0.25", "0.1", "-0.15", "30 20", "", "1", "0", "0", "0", "0", "0"}));
    dir.write("flat.conf", "SV_IMAGEWIDTH 0\n");
    ProgramRun flat = run_program(query, {"plan", "flat.conf", "-0.25", "0.1", "3", "2", "9"}, dir);
    EXPECT_EQ(flat.exit_code, 5);
    EXPECT_EQ(std::count(flat.out.begin(), flat.out.end(), '\n'), 7);

    // prepare takes the lock on the shell's descriptor, which keeps it
    // after region-query has ended, refuses a run that another holds, a
    // list of other quadrangles on --resume-failed and a folder a job
    // holds, writing nothing then; else it writes the list from standard
    // input and the settings with the lines after them (both for their
    // owner alone) and the copies.
    auto prepare = [&](const std::string& lock, const char* resume, const char* list_file, const char* settings_file) {
        const std::string script = std::string("exec 3>> run.lock; printf 'a\\tb\\n' | \"$0\" prepare 3 ") + resume +
                                   " free.lock taken.lock -- " + list_file + " " + settings_file +
                                   " job.conf 'K v\n' rect.txt copy.txt; echo \"prepare $?\"; "
                                   "flock -n run.lock true; echo \"again $?\"";
        return run_program("/bin/sh", {"-c", "exec flock \"$2\" /bin/sh -c \"$0\" \"$1\"", script, query, lock}, dir)
            .out;
    };
    dir.write("free.lock", "");
    EXPECT_EQ(prepare("taken.lock", "0", "list.txt", "region.conf"), "0\n1\nprepare 9\nagain 1\n");
    EXPECT_FALSE(dir.exists("list.txt"));
    EXPECT_EQ(prepare("run.lock", "0", "list.txt", "region.conf"), "prepare 6\nagain 1\n");
    EXPECT_EQ(prepare("other.lock", "0", "list.txt", "region.conf"), "0\n0\nprepare 0\nagain 1\n");
    EXPECT_EQ(dir.read("list.txt"), "a\tb\n");
    EXPECT_EQ(dir.read("job.conf"), settings + "\nK v\n");
    EXPECT_EQ(dir.read("copy.txt"), dir.read("rect.txt"));
    for (const char* owned : {"list.txt", "job.conf"}) {
        EXPECT_EQ(fs::status(dir.root() / owned).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << owned;
    }
    // --resume-failed: the same list, trailing newlines aside, goes on.
    dir.write("list.txt", "a\tb\n\n");
    EXPECT_EQ(prepare("other.lock", "1", "list.txt", "region.conf"), "0\n0\nprepare 0\nagain 1\n");
    dir.write("list.txt", "x\ty\n");
    EXPECT_EQ(prepare("other.lock", "1", "list.txt", "region.conf"), "prepare 8\nagain 1\n");
    EXPECT_EQ(dir.read("list.txt"), "x\ty\n");
    EXPECT_EQ(prepare("other.lock", "0", "none/list.txt", "region.conf"), "0\n0\nprepare 7\nagain 1\n");
    EXPECT_EQ(prepare("other.lock", "0", "list.txt", "missing.conf"), "0\n0\nprepare 3\nagain 1\n");
    EXPECT_EQ(dir.read("job.conf"), settings + "\nK v\n");
}
#endif

// A wrong operand count prints the usage text to standard error.
TEST_F(Region, WrongOperandCount)
{
    TempDir dir;
    ProgramRun run = run_program(REGION_PATH, {"region.conf", "-105", "36.02", "2", "2"}, dir);
    EXPECT_EQ(run.exit_code, 10);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("Usage: region [OPTION]... SETTINGS ULlong ULlat COLUMNS ROWS OUTPUT_DIR\n", 0), 0u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

}  // namespace
