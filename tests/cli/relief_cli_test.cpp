// relief_cli_test.cpp -- relief's command line: its exit codes, its messages,
// the start of warp, and the real DEM files of the shared data folder,
// checked against GDAL's reading of the same files.
#include "harness.h"
#include "platform.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char BANNER[] = "\nSolvane's RELIEF\n";
const char USAGE[] =
    "Version 4.0\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n"
    "\nTo convert a USGS DEM file into a Solvane elevation file.\n"
    "\nUsage: relief inputfile outputfile [/r]\n"
    "\nparameters:\n"
    "     inputfile: name of input file (DEM)\n"
    "    outputfile: name of output file (TGA)\n"
    " /r (optional): assume input file UTM;\n"
    "                convert to geographic coordinates\n\n";
const char COUNT_LINE[] = "Number of positive elevations in...\n";

// The real DEM files: those whose status allows it are in the repository,
// the others are read from the shared data folder beside the checkout.
const std::string REPO_DEM_DIR = TEST_DATA_DIR "/relief";
const std::string SHARED_DEM_DIR = TEST_DATA_DIR "/../../../shared/data/dem";

// ---------------------------------------------------------------------
// Small DEMs made in the test.

std::string d_field(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%24.15E", value);
    std::string field = buffer;
    field[field.find('E')] = 'D';
    return field;
}

std::string i6(const std::string& text)
{
    return std::string(text.size() < 6 ? 6 - text.size() : 0, ' ') + text;
}

// A type A record: corners (x0, y0) to (x1, y1), spacing, profile count.
std::string dem_record(double x0, double y0, double x1, double y1, double res_x, double res_y,
                       int profiles)
{
    std::string record(1024, ' ');
    const double xs[4] = {x0, x0, x1, x1};
    const double ys[4] = {y0, y1, y1, y0};
    for (int i = 0; i < 4; ++i) {
        record.replace(546 + 48 * i, 24, d_field(xs[i]));
        record.replace(570 + 48 * i, 24, d_field(ys[i]));
    }
    char resolution[40];
    std::snprintf(resolution, sizeof resolution, "%12.6E%12.6E%12.6E", res_x, res_y, 1.0);
    record.replace(816, 36, resolution);
    record.replace(852, 6, i6("1"));
    record.replace(858, 6, i6(std::to_string(profiles)));
    return record;
}

std::string dem_profile(int column, double x, double y, const std::vector<std::string>& values)
{
    std::string text = i6("1") + i6(std::to_string(column)) + i6(std::to_string(values.size())) +
                       i6("1") + d_field(x) + d_field(y) + d_field(0) + d_field(0) + d_field(0);
    for (const std::string& value : values) text += i6(value);
    return text + " ";
}

// A 5 x 5 grid with two profiles: column 0 rows 0..3, column 1 rows 1..4.
// Its corners, in image rows from the top: UL (0, 1), UR (1, 0), LL (0, 3),
// LR (0, 3); 8 positive points.
std::string two_profile_dem()
{
    return dem_record(0, 0, 150, 150, 30, 30, 2) + dem_profile(1, 0, 0, {"1", "2", "3", "4"}) +
           dem_profile(2, 30, 30, {"5", "6", "7", "8"});
}

// The raster relief makes of two_profile_dem: 18 header bytes, then 5 rows
// of 5 pixels, row 0 the south edge.
std::string two_profile_raster()
{
    unsigned char header[TGA_HEADER_SIZE];
    tga_header_encode(raster_make_header(5, 5), header);
    std::string file(reinterpret_cast<const char*>(header), TGA_HEADER_SIZE);
    const int column0[5] = {1, 2, 3, 4, 0};
    const int column1[5] = {0, 5, 6, 7, 8};
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            const int value = column == 0 ? column0[row] : column == 1 ? column1[row] : 0;
            file += std::string{static_cast<char>(value), 0, 0};
        }
    }
    return file;
}

std::string counted(const std::string& path, long count)
{
    return std::string(BANNER) + COUNT_LINE + "  \"" + path + "\": " + std::to_string(count) + "\n";
}

// ---------------------------------------------------------------------
// One case per exit code, in the order the checks run.

struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    std::string dem;                 // written as in.dem when not empty
    int exit_code;
    std::string out;
    std::string err;
    std::vector<std::string> files;  // what the folder holds afterwards
};

std::vector<ExitCase> exit_cases()
{
    const std::string usage = USAGE;
    const std::string dem = two_profile_dem();
    return {
        {"NoArguments", {}, "", 10, BANNER, usage, {}},
        {"OneArgument", {"in.dem"}, dem, 10, BANNER, usage, {"in.dem"}},
        {"FourArguments", {"in.dem", "out.tga", "/r", "x"}, dem, 10, BANNER, usage, {"in.dem"}},
        {"OtherLetter", {"in.dem", "out.tga", "/x"}, dem, 10, BANNER, usage, {"in.dem"}},
        {"LetterAlone", {"in.dem", "out.tga", "r"}, dem, 10, BANNER, usage, {"in.dem"}},
        {"LetterDoubled", {"in.dem", "out.tga", "/rr"}, dem, 10, BANNER, usage, {"in.dem"}},
        {"MissingInput", {"none.dem", "out.tga"}, "", 2, BANNER,
         "Cannot open input file \"none.dem\".\n", {}},
        {"ZeroResolution", {"in.dem", "out.tga"}, dem_record(0, 0, 150, 150, 30, 0, 0), 2, BANNER,
         "Invalid DEM \"in.dem\": the x and y resolution must be greater than 0.\n", {"in.dem"}},
        {"GridTooLarge", {"in.dem", "out.tga"}, dem_record(0, 0, 70000, 30, 1, 1, 0), 2, BANNER,
         "Cannot build a grid wider or higher than 65535 cells.\n", {"in.dem"}},
        {"OutputFolderMissing", {"in.dem", "no/out.tga"}, dem, 1, counted("in.dem", 8),
         "Cannot open output file \"no/out.tga\".\n", {"in.dem"}},
        {"OutputDeviceFull", {"in.dem", "/dev/full"}, dem, 3, counted("in.dem", 8),
         "Cannot write output file \"/dev/full\".\n", {"in.dem"}},
        {"Written", {"in.dem", "out.tga"}, dem, 0, counted("in.dem", 8), "", {"in.dem", "out.tga"}},
    };
}

// Cases print as their names.
void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReliefExit : public testing::TestWithParam<ExitCase> {};

TEST_P(ReliefExit, CodeMessagesAndFiles)
{
    const ExitCase& c = GetParam();
    TempDir dir;
    if (!c.dem.empty()) dir.write("in.dem", c.dem);
    ProgramRun run = run_program(RELIEF_PATH, c.args, dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.names(), c.files);
    if (c.exit_code == 0) {
        EXPECT_EQ(dir.read("out.tga"), two_profile_raster());
    }
}

INSTANTIATE_TEST_SUITE_P(Relief, ReliefExit, testing::ValuesIn(exit_cases()),
                         [](const testing::TestParamInfo<ExitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Relief, SamePathAsInputAndOutput)
{
    TempDir dir;
    dir.write("area.dem", two_profile_dem());
    ProgramRun run = run_program(RELIEF_PATH, {"area.dem", "area.dem"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, counted("area.dem", 8));
    EXPECT_EQ(dir.read("area.dem"), two_profile_raster());
}

TEST(Relief, CrLfLineEndsReadAsLineFeeds)
{
    // The record ends with CR LF after its 1024 characters, and the
    // profiles break their lines with CR LF.
    std::string dem = dem_record(0, 0, 150, 150, 30, 30, 2) + "\r\n" +
                      dem_profile(1, 0, 0, {"1", "2", "3", "4"}) + "\r\n" +
                      dem_profile(2, 30, 30, {"5", "6", "7", "8"}) + "\r\n";
    TempDir dir;
    dir.write("in.dem", dem);
    ProgramRun run = run_program(RELIEF_PATH, {"in.dem", "out.tga"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(dir.read("out.tga"), two_profile_raster());
}

// ---------------------------------------------------------------------
// The switch: relief starts warp on the raster it wrote.

// relief and a stand-in warp (argdump, which prints its arguments from the
// second on and ends with its first as exit code) in a folder of their own:
// relief finds warp in its own folder first.  The copies keep the names a
// program has on the platform ("warp.exe" is found on every platform).
TEST(ReliefSwitch, TwelveArgumentsAndExitCodeNotExamined)
{
    TempDir dir;
    fs::create_directory(dir.root() / "bin");
    const fs::path relief = dir.root() / "bin" / fs::path(RELIEF_PATH).filename();
    fs::copy_file(RELIEF_PATH, relief);
    fs::copy_file(ARGDUMP_PATH, dir.root() / "bin" / "warp.exe");
    dir.write("in.dem", two_profile_dem());
    // The output name "7.tga" makes the stand-in end with exit code 7.
    ProgramRun run = run_program(relief.string(), {"in.dem", "7.tga", "-R"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, counted("in.dem", 8) +
                           "[7.tga]\n[0]\n[1]\n[1]\n[0]\n[0]\n[3]\n[0]\n[3]\n[5]\n[5]\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("7.tga"), two_profile_raster());
}

TEST(ReliefSwitch, NoRectifierToStartIsNotReported)
{
    TempDir dir;
    fs::create_directory(dir.root() / "bin");
    const fs::path relief = dir.root() / "bin" / fs::path(RELIEF_PATH).filename();
    fs::copy_file(RELIEF_PATH, relief);
    dir.write("in.dem", two_profile_dem());
    ProgramRun run =
        run_program(relief.string(), {"in.dem", "out.tga", "/r"}, dir, {{"PATH", std::string("")}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, counted("in.dem", 8));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("out.tga"), two_profile_raster());
}

#ifdef WARP_PATH
// With the real warp: the raster is rectified in place, as warp itself
// rectifies it given the corners relief found, and warp's banner follows
// relief's lines.
struct SwitchCase {
    const char* name;
    std::string dem;
    std::vector<std::string> corners;  // as warp receives them
};

std::vector<SwitchCase> switch_cases()
{
    return {
        {"TwoProfiles", two_profile_dem(), {"0", "1", "1", "0", "0", "3", "0", "3"}},
        // Every profile holds one point: warp receives eight zeros and takes
        // the raster's own corners.
        {"SinglePointProfiles",
         dem_record(0, 0, 150, 150, 30, 30, 2) + dem_profile(1, 0, 0, {"9"}) +
             dem_profile(2, 60, 60, {"4"}),
         {"0", "0", "0", "0", "0", "0", "0", "0"}},
    };
}

void PrintTo(const SwitchCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReliefWarp : public testing::TestWithParam<SwitchCase> {};

TEST_P(ReliefWarp, RectifiesInPlace)
{
    const SwitchCase& c = GetParam();
    TempDir plain;
    plain.write("in.dem", c.dem);
    ASSERT_EQ(run_program(RELIEF_PATH, {"in.dem", "flat.tga"}, plain).exit_code, 0);
    std::vector<std::string> warp_args = {"flat.tga", "flat.tga"};
    warp_args.insert(warp_args.end(), c.corners.begin(), c.corners.end());
    warp_args.insert(warp_args.end(), {"5", "5"});
    ProgramRun warped = run_program(WARP_PATH, warp_args, plain);
    ASSERT_EQ(warped.exit_code, 0) << warped.err;

    TempDir dir;
    dir.write("in.dem", c.dem);
    ProgramRun run = run_program(RELIEF_PATH, {"in.dem", "out.tga", "/r"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    const ProgramRun counted_only = run_program(RELIEF_PATH, {"in.dem", "x.tga"}, plain);
    EXPECT_EQ(run.out, counted_only.out + warped.out);
    EXPECT_EQ(run.err, warped.err);
    EXPECT_EQ(dir.read("out.tga"), plain.read("flat.tga"));
}

INSTANTIATE_TEST_SUITE_P(ReliefSwitch, ReliefWarp, testing::ValuesIn(switch_cases()),
                         [](const testing::TestParamInfo<SwitchCase>& info) {
                             return std::string(info.param.name);
                         });
#endif

// ---------------------------------------------------------------------
// The real DEM files.

// Brings a DEM of the data folders into dir as name, unpacked when it is
// gzipped; false when the file is not there.
bool fetch_dem(const std::string& file, const TempDir& dir, const std::string& name)
{
    const std::string local = REPO_DEM_DIR + "/" + file;
    const std::string shared = SHARED_DEM_DIR + "/" + file;
    const std::string source = fs::exists(local) ? local : shared;
    if (!fs::exists(source)) return false;
    if (source.size() > 3 && source.compare(source.size() - 3, 3, ".gz") == 0) {
        RunOptions options;
        options.stdout_path = dir.path(name);
        RunResult unpacked = program_run("gzip", {"-dc", source}, options);
        return unpacked.status == RUN_EXITED && unpacked.exit_code == 0;
    }
    fs::copy_file(source, dir.path(name));
    return true;
}

std::vector<std::string> shared_dem_files()
{
    std::vector<std::string> files;
    if (!fs::is_directory(SHARED_DEM_DIR)) return files;
    for (const auto& entry : fs::directory_iterator(SHARED_DEM_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".dem") != std::string::npos) files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What a test needs of a DEM: the grid and every profile's start.
struct DemLayout {
    double min_x = 1e12, max_x = -1e12, min_y = 1e12, max_y = -1e12;
    double res_x = 0, res_y = 0;
    int ground_unit = 0;
    int width = 0, height = 0;
    struct Profile {
        double x, y;
        long points;
    };
    std::vector<Profile> profiles;
};

double real_of(std::string text)
{
    for (char& c : text) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    return std::strtod(text.c_str(), nullptr);
}

// Reads a DEM laid out as the standard says: the record's fields, then the
// profiles as blank-separated tokens.
DemLayout dem_layout(std::string text)
{
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    DemLayout layout;
    for (int i = 0; i < 4; ++i) {
        const double x = real_of(text.substr(546 + 48 * i, 24));
        const double y = real_of(text.substr(570 + 48 * i, 24));
        layout.min_x = std::min(layout.min_x, x);
        layout.max_x = std::max(layout.max_x, x);
        layout.min_y = std::min(layout.min_y, y);
        layout.max_y = std::max(layout.max_y, y);
    }
    layout.ground_unit = std::atoi(text.substr(528, 6).c_str());
    layout.res_x = real_of(text.substr(816, 12));
    layout.res_y = real_of(text.substr(828, 12));
    const long count = std::atol(text.substr(858, 6).c_str());
    layout.width = static_cast<int>((layout.max_x - layout.min_x) / layout.res_x + 1e-12);
    layout.height = static_cast<int>((layout.max_y - layout.min_y) / layout.res_y + 1e-12);

    const std::size_t line_feed = text.substr(0, 2048).find('\n');
    std::size_t at = line_feed == std::string::npos ? 1024 : line_feed + 1;
    auto token = [&]() {
        at = std::min(text.find_first_not_of(" \n", at), text.size());
        const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        std::string word = text.substr(at, end - at);
        at = end;
        return word;
    };
    for (long p = 0; p < count && at < text.size(); ++p) {
        token();
        token();
        const long points = std::atol(token().c_str());
        token();
        const double x = real_of(token());
        const double y = real_of(token());
        for (int skip = 0; skip < 3; ++skip) token();
        for (long k = 0; k < points; ++k) token();
        layout.profiles.push_back({x, y, points});
    }
    return layout;
}

// GDAL's posts as it lists them: rows from the north, west to east.
struct GdalGrid {
    int width = 0, height = 0;
    std::vector<double> y;  // of each row
    std::vector<double> z;  // row by row
};

GdalGrid gdal_grid(const std::string& xyz)
{
    GdalGrid grid;
    std::vector<double> ys;
    const char* p = xyz.c_str();
    for (;;) {
        char* end = nullptr;
        std::strtod(p, &end);
        if (end == p) break;
        ys.push_back(std::strtod(end, &end));
        grid.z.push_back(std::strtod(end, &end));
        p = end;
    }
    while (grid.width < static_cast<int>(ys.size()) && ys[grid.width] == ys[0]) ++grid.width;
    grid.height = grid.width ? static_cast<int>(ys.size()) / grid.width : 0;
    for (int row = 0; row < grid.height; ++row) grid.y.push_back(ys[row * grid.width]);
    return grid;
}

double void_rule(double value)
{
    return value == -32767.0 || value == -9999.0 ? -1.0 : value;
}

// Every DEM of the shared folder converts, whatever its quirks, into a
// raster of the size its header gives.
class SharedDem : public testing::TestWithParam<std::string> {};

TEST_P(SharedDem, Converts)
{
    TempDir dir;
    if (!fetch_dem(GetParam(), dir, "input.dem")) GTEST_SKIP() << "no " << SHARED_DEM_DIR;
    ProgramRun run = run_program(RELIEF_PATH, {"input.dem", "out.tga"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(std::string(BANNER) + COUNT_LINE + "  \"input.dem\": ", 0), 0u);
    RasterImage raster;
    ASSERT_EQ(raster_read(dir.path("out.tga").c_str(), raster), 1);
    const DemLayout layout = dem_layout(dir.read("input.dem"));
    EXPECT_EQ(raster.header.width, layout.width);
    EXPECT_EQ(raster.header.height, layout.height);
}

std::vector<std::string> shared_or_placeholder()
{
    std::vector<std::string> files = shared_dem_files();
    if (files.empty()) files.push_back("missing.dem");
    return files;
}

INSTANTIATE_TEST_SUITE_P(Relief, SharedDem, testing::ValuesIn(shared_or_placeholder()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

// The values match GDAL's reading of the same file.  GDAL's column j, from
// the south up and without its fill where no profile reaches, is the j-th
// profile; its values must be those of the raster at the column and rows the
// grid rule gives from the profile's own first x and y.  Profiles are placed
// in file order, so a later one wins a shared column.
class GdalComparison : public testing::TestWithParam<std::string> {};

TEST_P(GdalComparison, ProfilesHoldGdalValues)
{
    TempDir dir;
    if (!fetch_dem(GetParam(), dir, "input.dem")) GTEST_SKIP() << "no " << GetParam();
    RunOptions quiet;
    quiet.stderr_path = dir.path("gdal.err");
    RunResult gdal = program_run("gdal_translate", {"-q", "-of", "XYZ", dir.path("input.dem"),
                                                    dir.path("gdal.xyz")},
                                 quiet);
    if (gdal.status == RUN_NOT_FOUND) GTEST_SKIP() << "gdal_translate (gdal-bin) is not installed";
    ASSERT_EQ(gdal.exit_code, 0) << dir.read("gdal.err");
    ASSERT_EQ(run_program(RELIEF_PATH, {"input.dem", "out.tga"}, dir).exit_code, 0);

    const DemLayout layout = dem_layout(dir.read("input.dem"));
    const GdalGrid grid = gdal_grid(dir.read("gdal.xyz"));
    ASSERT_GE(grid.height, 2);
    ASSERT_EQ(static_cast<std::size_t>(grid.width), layout.profiles.size());
    RasterImage raster;
    ASSERT_EQ(raster_read(dir.path("out.tga").c_str(), raster), 1);
    ASSERT_EQ(raster.header.width, layout.width);
    ASSERT_EQ(raster.header.height, layout.height);

    // GDAL lists geographic posts in degrees, the file in arc-seconds.
    const double unit = layout.ground_unit == 3 ? 3600.0 : 1.0;
    const double gdal_south = grid.y.back() * unit;
    const double gdal_step = std::fabs(grid.y[0] - grid.y[1]) * unit;
    std::map<std::pair<int, int>, int> expected;
    for (int j = 0; j < grid.width; ++j) {
        const DemLayout::Profile& profile = layout.profiles[j];
        const long first = std::lround((profile.y - gdal_south) / gdal_step);
        const int column = static_cast<int>((profile.x - layout.min_x) / layout.res_x + 1e-12);
        const int row = static_cast<int>((profile.y - layout.min_y) / layout.res_y + 1e-12);
        for (long k = 0; k < profile.points; ++k) {
            const long gdal_row = grid.height - 1 - (first + k);
            ASSERT_TRUE(gdal_row >= 0 && gdal_row < grid.height) << "profile " << j;
            const double value = void_rule(grid.z[gdal_row * grid.width + j]);
            if (column >= 0 && column < layout.width && row + k >= 0 && row + k < layout.height) {
                expected[{column, static_cast<int>(row + k)}] = static_cast<int>(value);
            }
        }
    }
    ASSERT_GT(expected.size(), 0u);
    std::size_t wrong = 0;
    for (const auto& cell : expected) {
        const int got = elevation_get(raster, cell.first.first, cell.first.second);
        if (got != cell.second && ++wrong <= 5) {
            ADD_FAILURE() << "column " << cell.first.first << " row " << cell.first.second
                          << ": " << got << ", GDAL " << cell.second;
        }
    }
    EXPECT_EQ(wrong, 0u) << "of " << expected.size() << " cells";
}

INSTANTIATE_TEST_SUITE_P(Relief, GdalComparison,
                         testing::Values("39079G6_truncated.dem",
                                         "record_1025_ending_with_linefeed.dem",
                                         "utm30m_7p5min_jacksboro.dem.gz",
                                         "geo3s_1deg_synthetic.dem.gz", "geo3s_jacksboro.dem.gz",
                                         "usgsdem_with_extra_values_at_end_of_profile.dem",
                                         "usgsdem_with_spaces_after_byte_864.dem"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

}  // namespace
