// relief_cli_test.cpp -- relief's command line: its exit codes, its messages,
// the start of warp, and the real DEM files of the shared data folder,
// checked against GDAL's reading of the same files.
#include "dem_text.h"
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

// The grid rule's tolerance: a quotient less than this much of a step below
// a whole number counts as that number.
constexpr double GRID_TOLERANCE = 1e-6;

// The warning for a DEM that ends before its last announced profile.
std::string truncation_warning(const std::string& path, long whole, long announced)
{
    return "Warning: \"" + path + "\" ends after " + std::to_string(whole) + " of " +
           std::to_string(announced) + " profiles; the cells of the missing profiles stay 0.\n";
}

// ---------------------------------------------------------------------
// Small DEMs made in the test.

// A 5 x 5 grid with two profiles: column 0 rows 0..3, column 1 rows 1..4.
// Its corners, in warp's rows from the top (the top row 1): UL (0, 2),
// UR (1, 1), LL (0, 4), LR (0, 4); 8 positive points.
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
    EnvChanges env = {};
};

// The record of two_profile_dem with its x resolution field replaced.
std::string dem_with_x_resolution(const std::string& field)
{
    RecordBuilder record;
    record.text = dem_record(0, 0, 150, 150, 30, 30, 0);
    record.put(816, 12, field);
    return record.text;
}

std::vector<ExitCase> exit_cases()
{
    const std::string usage = USAGE;
    const std::string dem = two_profile_dem();
    const std::string resolution = "Invalid DEM \"in.dem\": the x and y resolution must be greater than 0, finite, and no wider than the extent of its corners.\n";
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
         resolution, {"in.dem"}},
        {"ResolutionNotFinite", {"in.dem", "out.tga"}, dem_with_x_resolution("1.0E+999"), 2, BANNER, resolution,
         {"in.dem"}},
        {"ResolutionNotANumber", {"in.dem", "out.tga"}, dem_with_x_resolution("-1.0E+999"), 2, BANNER, resolution,
         {"in.dem"}},
        // A spacing wider than the extent: a grid without a cell.
        {"GridWithoutACell", {"in.dem", "out.tga"}, dem_record(0, 0, 150, 150, 200, 30, 0), 2, BANNER,
         resolution, {"in.dem"}},
        {"GridWithoutARow", {"in.dem", "out.tga"}, dem_record(0, 0, 300, 0, 30, 30, 1), 2, BANNER,
         resolution, {"in.dem"}},
        // Above the pixel limit (here lowered to 24): refused before anything
        // is allocated or written.
        {"AboveThePixelLimit", {"in.dem", "out.tga"}, dem, 2, BANNER,
         "Refusing a raster of 5 x 5 pixels: more than 24 pixels (SCENERY_MAX_PIXELS raises the limit).\n",
         {"in.dem"}, {{"SCENERY_MAX_PIXELS", "24"}}},
        {"AtThePixelLimit", {"in.dem", "out.tga"}, dem, 0, counted("in.dem", 8), "", {"in.dem", "out.tga"},
         {{"SCENERY_MAX_PIXELS", "25"}}},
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
    ProgramRun run = run_program(RELIEF_PATH, c.args, dir, c.env);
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
// The output's name is the stand-in's exit code: a warp that ends with a
// failure ends relief with its own code, the raster as relief wrote it.
struct StandInCase {
    const char* output;  // also the stand-in's exit code
    int exit_code;
    std::string err;
};

class ReliefStandIn : public testing::TestWithParam<StandInCase> {};

TEST_P(ReliefStandIn, TwelveArgumentsAndWarpsFailure)
{
    const StandInCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir.root() / "bin");
    const fs::path relief = dir.root() / "bin" / fs::path(RELIEF_PATH).filename();
    fs::copy_file(RELIEF_PATH, relief);
    fs::copy_file(ARGDUMP_PATH, dir.root() / "bin" / "warp.exe");
    dir.write("in.dem", two_profile_dem());
    ProgramRun run = run_program(path_text(relief), {"in.dem", c.output, "-R"}, dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, counted("in.dem", 8) + "[" + c.output +
                           "]\n[0]\n[2]\n[1]\n[1]\n[0]\n[4]\n[0]\n[4]\n[5]\n[5]\n");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.read(c.output), two_profile_raster());
}

const StandInCase STAND_IN_CASES[] = {
    {"0.tga", 0, ""},
    {"1.tga", 4, "Cannot rectify \"1.tga\": warp ended with exit code 1.\n"},
    {"7.tga", 4, "Cannot rectify \"7.tga\": warp ended with exit code 7.\n"},
};

INSTANTIATE_TEST_SUITE_P(ReliefSwitch, ReliefStandIn, testing::ValuesIn(STAND_IN_CASES),
                         [](const testing::TestParamInfo<StandInCase>& info) {
                             return std::string(1, info.param.output[0]);
                         });

TEST(ReliefSwitch, NoRectifierToStartIsNotReported)
{
    TempDir dir;
    fs::create_directory(dir.root() / "bin");
    const fs::path relief = dir.root() / "bin" / fs::path(RELIEF_PATH).filename();
    fs::copy_file(RELIEF_PATH, relief);
    dir.write("in.dem", two_profile_dem());
    ProgramRun run =
        run_program(path_text(relief), {"in.dem", "out.tga", "/r"}, dir, {{"PATH", std::string("")}});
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
        {"TwoProfiles", two_profile_dem(), {"0", "2", "1", "1", "0", "4", "0", "4"}},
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

// An 8 x 10 raster whose 8 profiles run from row 0 to row 10 (the last
// point outside), each cell 100 x column + row + 1: its top row varies.
// The corners: the last points (row 10, y 0) above, the second points (row
// 1, y 9) below.
std::string varying_top_row_dem()
{
    std::string dem = dem_record(0, 0, 240, 300, 30, 30, 8);
    for (int column = 0; column < 8; ++column) {
        std::vector<std::string> values;
        for (int row = 0; row <= 10; ++row) values.push_back(std::to_string(100 * column + row + 1));
        dem += dem_profile(column + 1, 30.0 * column, 0, values);
    }
    return dem;
}

// Every row of the rectified raster comes from the DEM: none is a run of
// one value (as a row read from outside the raster would be, filled with
// warp's working colour), since no row of the DEM is; and warp got the
// corners in its own rows.
TEST(ReliefSwitch, EveryRectifiedRowComesFromTheDem)
{
    TempDir dir;
    dir.write("in.dem", varying_top_row_dem());
    ProgramRun run = run_program(RELIEF_PATH, {"in.dem", "out.tga", "/r"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run_program(RELIEF_PATH, {"in.dem", "flat.tga"}, dir).exit_code, 0);
    ASSERT_EQ(run_program(WARP_PATH, {"flat.tga", "flat.tga", "0", "0", "7", "0", "0", "9", "7", "9", "8", "10"}, dir)
                  .exit_code,
              0);
    EXPECT_EQ(dir.read("out.tga"), dir.read("flat.tga"));
    RasterImage rectified;
    ASSERT_EQ(raster_read(dir.path("out.tga").c_str(), rectified), 1);
    ASSERT_EQ(rectified.header.height, 10);
    for (int row = 0; row < 10; ++row) {
        bool constant = true;
        for (int column = 1; column < 8; ++column) {
            constant = constant && elevation_get(rectified, column, row) == elevation_get(rectified, 0, row);
        }
        EXPECT_FALSE(constant) << "row " << row << " holds " << elevation_get(rectified, 0, row) << " throughout";
        // The top row holds the DEM's top row (row 9).
        if (row == 9) {
            for (int column = 0; column < 8; ++column) EXPECT_EQ(elevation_get(rectified, column, row) % 100, 10);
        }
    }
}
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

// What a test needs of a DEM: the grid, every profile's start, and how many
// of the announced profiles the file holds whole.
struct DemLayout {
    double min_x = 1e12, max_x = -1e12, min_y = 1e12, max_y = -1e12;
    double res_x = 0, res_y = 0;
    int ground_unit = 0;
    int width = 0, height = 0;
    struct Profile {
        double x, y;
        long points;
        std::size_t offset;  // of its first token
    };
    std::vector<Profile> profiles;
    long announced = 0;
    long whole = 0;
};

double real_of(std::string text)
{
    for (char& c : text) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    return std::strtod(text.c_str(), nullptr);
}

// The numbers of a token of elevations: its runs of digits and points.
long numbers_in(const std::string& word)
{
    long numbers = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const bool part = std::isdigit(static_cast<unsigned char>(word[i])) || word[i] == '.';
        const bool after_part = i > 0 && (std::isdigit(static_cast<unsigned char>(word[i - 1])) ||
                                          word[i - 1] == '.');
        if (part && !after_part) ++numbers;
    }
    return numbers;
}

// Length of the real number a token starts with: "2.79D+02" of
// "2.79D+02-32767".
std::size_t real_length(const std::string& word)
{
    std::size_t i = 0;
    auto digits = [&]() {
        while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i;
    };
    auto sign = [&]() {
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    };
    sign();
    digits();
    if (i < word.size() && word[i] == '.') {
        ++i;
        digits();
    }
    if (i < word.size() && (word[i] == 'D' || word[i] == 'd' || word[i] == 'E' || word[i] == 'e')) {
        ++i;
        sign();
        digits();
    }
    return i;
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
    layout.announced = count;
    layout.width = static_cast<int>((layout.max_x - layout.min_x) / layout.res_x + GRID_TOLERANCE);
    layout.height = static_cast<int>((layout.max_y - layout.min_y) / layout.res_y + GRID_TOLERANCE);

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
        const std::size_t offset = std::min(text.find_first_not_of(" \n", at), text.size());
        std::vector<std::string> start;
        for (int t = 0; t < 9; ++t) start.push_back(token());
        const long points = std::atol(start[2].c_str());
        bool whole = std::none_of(start.begin(), start.end(),
                                  [](const std::string& word) { return word.empty(); });
        // The first point is read whatever the profile announces; a void
        // mark that fills its field touches the number before it, also the
        // maximum elevation that ends the profile's start.
        long read = numbers_in(start[8].substr(real_length(start[8])));
        while (read < std::max(points, 1L)) {
            const std::string word = token();
            if (word.empty()) break;
            read += numbers_in(word);
        }
        whole = whole && read >= std::max(points, 1L);
        layout.profiles.push_back({real_of(start[4]), real_of(start[5]), points, offset});
        if (whole) ++layout.whole;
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
    const DemLayout layout = dem_layout(dir.read("input.dem"));
    // Only a file that ends before its last announced profile is reported.
    EXPECT_EQ(run.err, layout.whole < layout.announced
                           ? truncation_warning("input.dem", layout.whole, layout.announced)
                           : "");
    EXPECT_EQ(run.out.rfind(std::string(BANNER) + COUNT_LINE + "  \"input.dem\": ", 0), 0u);
    RasterImage raster;
    ASSERT_EQ(raster_read(dir.path("out.tga").c_str(), raster), 1);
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
        const int column = static_cast<int>((profile.x - layout.min_x) / layout.res_x + GRID_TOLERANCE);
        const int row = static_cast<int>((profile.y - layout.min_y) / layout.res_y + GRID_TOLERANCE);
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

// ---------------------------------------------------------------------
// DEMs written by GDAL's USGS DEM writer from small grids of posts: C x R
// posts give a (C - 1) x (R - 1) raster whose row r (from the south) and
// column c hold GDAL's own reading of the post r rows above the south edge
// in column c, voids as -1.  The east column and the north row of posts
// fall outside the raster by the grid rule.

struct GdalDemCase {
    const char* name;
    const char* srs;
    int columns, rows;  // posts
    double x, y;        // the south-west post, in the grid's units
    double step;
};

const GdalDemCase GDAL_DEM_CASES[] = {
    {"Geographic1DegreeWestNorth", "EPSG:4326", 11, 11, -100.0, 40.0, 0.1},
    {"Geographic7p5MinuteEastSouth", "EPSG:4326", 16, 16, 145.125, -38.25, 30.0 / 3600},
    {"Geographic7p5MinuteThreeSeconds", "EPSG:4326", 151, 151, -84.875, 36.125, 3.0 / 3600},
    // Their corner and profile coordinates come out with rounding noise a
    // little below whole steps ("-6.227920000000001D+05").
    {"GeographicNoiseWestNorth", "EPSG:4326", 9, 9, -173.0, 1.0, 1.0 / 3600},
    {"GeographicNoiseEastSouth", "EPSG:4326", 41, 41, 145.0, -38.0, 1.0 / 3600},
    {"UtmNorth", "EPSG:32617", 21, 16, 600000.0, 4400000.0, 30.0},
    {"UtmSouth", "EPSG:32733", 21, 16, 300000.0, 7000000.0, 30.0},
    // 248500.7 to 251479.9 is 2128 steps of 1.4, and 2127.99999999999 in
    // double precision.
    {"UtmNoise", "EPSG:32615", 2129, 3, 248500.7, 3248594.3, 1.4},
};

// Cases print as their names.
void PrintTo(const GdalDemCase& c, std::ostream* out)
{
    *out << c.name;
}

// The post in row (from the north) and column: never 0, so that a cell no
// profile reaches shows, with a few voids.
int post_value(int row, int column)
{
    if ((row + 2 * column) % 17 == 5) return -32767;
    const int value = (row * 37 + column * 11) % 900 - 120;
    return value == 0 ? 7 : value;
}

// The grid as an ASCII grid file, whose corner is the outer edge of the
// south-west post.
std::string ascii_grid(const GdalDemCase& c)
{
    char header[256];
    std::snprintf(header, sizeof header,
                  "ncols %d\nnrows %d\nxllcorner %.17g\nyllcorner %.17g\ncellsize %.17g\n"
                  "NODATA_value -32767\n",
                  c.columns, c.rows, c.x - c.step / 2, c.y - c.step / 2, c.step);
    std::string text = header;
    for (int row = 0; row < c.rows; ++row) {
        for (int column = 0; column < c.columns; ++column) {
            text += std::to_string(post_value(row, column)) + (column + 1 < c.columns ? " " : "\n");
        }
    }
    return text;
}

class GdalWritten : public testing::TestWithParam<GdalDemCase> {};

TEST_P(GdalWritten, LandsCellForCell)
{
    const GdalDemCase& c = GetParam();
    TempDir dir;
    dir.write("grid.asc", ascii_grid(c));
    RunOptions quiet;
    quiet.stderr_path = dir.path("gdal.err");
    RunResult made = program_run("gdal_translate",
                                 {"-q", "-a_srs", c.srs, "-of", "USGSDEM", dir.path("grid.asc"),
                                  dir.path("grid.dem")},
                                 quiet);
    if (made.status == RUN_NOT_FOUND) GTEST_SKIP() << "gdal_translate (gdal-bin) is not installed";
    ASSERT_EQ(made.exit_code, 0) << dir.read("gdal.err");
    RunResult listed = program_run(
        "gdal_translate", {"-q", "-of", "XYZ", dir.path("grid.dem"), dir.path("gdal.xyz")}, quiet);
    ASSERT_EQ(listed.exit_code, 0) << dir.read("gdal.err");

    ProgramRun run = run_program(RELIEF_PATH, {"grid.dem", "out.tga"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    RasterImage raster;
    ASSERT_EQ(raster_read(dir.path("out.tga").c_str(), raster), 1);
    ASSERT_EQ(raster.header.width, c.columns - 1);
    ASSERT_EQ(raster.header.height, c.rows - 1);

    const DemLayout layout = dem_layout(dir.read("grid.dem"));
    ASSERT_EQ(layout.profiles.size(), static_cast<std::size_t>(c.columns));
    for (const DemLayout::Profile& profile : layout.profiles) ASSERT_EQ(profile.points, c.rows);
    const GdalGrid gdal = gdal_grid(dir.read("gdal.xyz"));
    ASSERT_EQ(gdal.width, c.columns);
    // GDAL's reading of a UTM DEM may add a row of voids at its north or
    // south edge: the south posts are the row nearest to the profiles' y.
    const double unit = layout.ground_unit == 3 ? 3600.0 : 1.0;
    int south = 0;
    for (int row = 1; row < gdal.height; ++row) {
        if (std::fabs(gdal.y[row] * unit - layout.profiles[0].y) <
            std::fabs(gdal.y[south] * unit - layout.profiles[0].y)) {
            south = row;
        }
    }
    ASSERT_GE(south, c.rows - 1);

    std::size_t wrong = 0;
    for (int column = 0; column < c.columns - 1; ++column) {
        bool reached = false;
        for (int row = 0; row < c.rows - 1; ++row) {
            const double post = gdal.z[static_cast<std::size_t>(south - row) * gdal.width + column];
            const int got = elevation_get(raster, column, row);
            reached = reached || got != 0;
            if (got != static_cast<int>(void_rule(post)) && ++wrong <= 5) {
                ADD_FAILURE() << "column " << column << " row " << row << ": " << got << ", GDAL "
                              << post;
            }
        }
        EXPECT_TRUE(reached) << "no profile in column " << column;
    }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Relief, GdalWritten, testing::ValuesIn(GDAL_DEM_CASES),
                         [](const testing::TestParamInfo<GdalDemCase>& info) {
                             return std::string(info.param.name);
                         });

// A DEM cut short inside a profile converts what it holds and says so after
// the count lines; the whole file says nothing.
TEST(Relief, TruncatedDemIsReported)
{
    TempDir dir;
    if (!fetch_dem("utm30m_7p5min_jacksboro.dem.gz", dir, "whole.dem")) {
        GTEST_SKIP() << "no " << SHARED_DEM_DIR;
    }
    const std::string text = dir.read("whole.dem");
    const DemLayout layout = dem_layout(text);
    ASSERT_EQ(layout.whole, layout.announced);
    ASSERT_GT(layout.profiles.size(), 201u);
    // The cut falls among the points of profile 200, counted from 0.
    dir.write("cut.dem", text.substr(0, layout.profiles[200].offset + 300));

    ProgramRun whole = run_program(RELIEF_PATH, {"whole.dem", "whole.tga"}, dir);
    EXPECT_EQ(whole.exit_code, 0);
    EXPECT_EQ(whole.err, "");
    ProgramRun cut = run_program(RELIEF_PATH, {"cut.dem", "cut.tga"}, dir);
    EXPECT_EQ(cut.exit_code, 0);
    EXPECT_EQ(cut.out.rfind(std::string(BANNER) + COUNT_LINE + "  \"cut.dem\": ", 0), 0u);
    EXPECT_EQ(cut.err, truncation_warning("cut.dem", 200, layout.announced));

    // What was read is kept: west of profile 200's column the rasters agree,
    // east of it the cut one holds 0.
    RasterImage full;
    RasterImage part;
    ASSERT_EQ(raster_read(dir.path("whole.tga").c_str(), full), 1);
    ASSERT_EQ(raster_read(dir.path("cut.tga").c_str(), part), 1);
    ASSERT_EQ(part.header.width, full.header.width);
    ASSERT_EQ(part.header.height, full.header.height);
    const int cut_column = static_cast<int>(
        (layout.profiles[200].x - layout.min_x) / layout.res_x + GRID_TOLERANCE);
    std::size_t wrong = 0;
    for (int row = 0; row < full.header.height; ++row) {
        for (int column = 0; column < full.header.width; ++column) {
            if (column == cut_column) continue;
            const int expected = column < cut_column ? elevation_get(full, column, row) : 0;
            if (elevation_get(part, column, row) != expected) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// ---------------------------------------------------------------------
// The number of threads that scan the numbers changes nothing.

// A DEM of several scan chunks: 101 profiles of 1999 to 2001 points, with
// void marks run together, fractions, numbers glued to the profile start,
// one number of 5000 digits (longer than the bytes a chunk holds of the
// next) and line ends every 20 values; lf replaced by CR LF when asked.
std::string chunky_dem(bool crlf)
{
    const int profiles = 101;
    std::string dem = dem_record(0, 0, 30.0 * profiles, 30.0 * 2000, 30, 30, profiles);
    for (int p = 0; p < profiles; ++p) {
        std::vector<std::string> values;
        const int points = 1999 + p % 3;
        for (int k = 0; k < points; ++k) {
            const int kind = (k * 7 + p * 3) % 23;
            if (kind == 0) {
                values.push_back("-32767");
            } else if (kind == 1) {
                values.push_back("-9999");
            } else if (kind == 2) {
                values.push_back(std::to_string((p + k) % 900) + ".75");
            } else {
                values.push_back(std::to_string((p * 13 + k * 5) % 3000 - 200));
            }
        }
        if (p == 50) values[1000] = std::string(4999, '0') + "7";
        std::string text = dem_profile(p + 1, 30.0 * p, 0, values);
        if (p % 10 == 3) {
            // The first value glued to the maximum elevation field.
            const std::size_t first = text.find("D+00", 4 * 6 + 4 * 24) + 4;
            text.erase(first, text.find_first_not_of(' ', first) - first);
        }
        for (std::size_t at = 9 * 24; at < text.size(); at += 20 * 6 + 1) text.insert(at, "\n");
        dem += text;
    }
    if (!crlf) return dem;
    std::string out;
    for (char c : dem) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

struct ThreadCase {
    std::string name;
    std::string shared;  // a DEM of the data folders, or
    std::string made;    // the bytes of a DEM made here
};

std::vector<ThreadCase> thread_cases()
{
    std::vector<ThreadCase> cases;
    const std::string dem = chunky_dem(false);
    cases.push_back({"Made", "", dem});
    cases.push_back({"MadeCrLf", "", chunky_dem(true)});
    // Cut inside a number, right at a chunk's end, and among the last
    // profile's points.
    cases.push_back({"MadeCutInsideANumber", "", dem.substr(0, 300001)});
    cases.push_back({"MadeCutAtAChunkEnd", "", dem.substr(0, 262144)});
    cases.push_back({"MadeCutInTheLastProfile", "", dem.substr(0, dem.size() - 100)});
    for (const std::string& file : shared_dem_files()) {
        std::string name;
        for (char c : file) {
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        }
        cases.push_back({name, file, ""});
    }
    return cases;
}

void PrintTo(const ThreadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReliefThreads : public testing::TestWithParam<ThreadCase> {};

TEST_P(ReliefThreads, SameOutputWithOneTwoAndAllThreads)
{
    const ThreadCase& c = GetParam();
    TempDir dir;
    if (!c.shared.empty()) {
        if (!fetch_dem(c.shared, dir, "in.dem")) GTEST_SKIP() << "no " << c.shared;
    } else {
        dir.write("in.dem", c.made);
    }
    ProgramRun alone = run_program(RELIEF_PATH, {"in.dem", "alone.tga"}, dir, {{"SCENERY_THREADS", "1"}});
    ASSERT_EQ(alone.exit_code, 0) << alone.err;
    const std::string raster = dir.read("alone.tga");
    for (const char* threads : {"2", "3", "8", "15"}) {
        ProgramRun run{};
        within_time_limit(60, c.name + " with " + threads + " threads", [&] {
            run = run_program(RELIEF_PATH, {"in.dem", "alone.tga"}, dir, {{"SCENERY_THREADS", threads}});
        });
        EXPECT_EQ(run.exit_code, 0) << threads << " threads";
        EXPECT_EQ(run.out, alone.out) << threads << " threads";
        EXPECT_EQ(run.err, alone.err) << threads << " threads";
        EXPECT_TRUE(dir.read("alone.tga") == raster) << threads << " threads";
    }
    // Unset, the processors' number (1 for a small DEM).
    ProgramRun run = run_program(RELIEF_PATH, {"in.dem", "alone.tga"}, dir, {{"SCENERY_THREADS", std::nullopt}});
    EXPECT_EQ(run.out, alone.out);
    EXPECT_TRUE(dir.read("alone.tga") == raster);
}

INSTANTIATE_TEST_SUITE_P(Relief, ReliefThreads, testing::ValuesIn(thread_cases()),
                         [](const testing::TestParamInfo<ThreadCase>& info) { return info.param.name; });

// DEMs whose reading once left the scan's window, at their real size and
// at the thread counts that hung: each ends, under a time limit, with the
// raster of one thread.
std::vector<std::string> pattern_points(int count, int seed)
{
    std::vector<std::string> values;
    for (int k = 0; k < count; ++k) values.push_back(std::to_string((seed * 31 + k * 7) % 1500 - 20));
    return values;
}

struct WindowDemCase {
    const char* name;
    std::string dem;
    const char* threads;
};

std::vector<WindowDemCase> window_dem_cases()
{
    // 3 profiles, 500000 blanks before the second (523 KB).
    std::string blanks = dem_record(0, 0, 90, 36000, 30, 30, 3) + dem_profile(1, 0, 0, pattern_points(1200, 1)) +
                         std::string(500000, ' ') + dem_profile(2, 30, 0, pattern_points(1200, 2)) +
                         dem_profile(3, 60, 0, pattern_points(1200, 3));
    // 250 profiles with a run of 1 MB of blanks after the 101st (3 MB).
    std::string run = dem_record(0, 0, 7500, 36000, 30, 30, 250);
    for (int p = 0; p < 250; ++p) {
        run += dem_profile(p + 1, 30.0 * p, 0, pattern_points(1200, p));
        if (p == 100) run += std::string(1 << 20, ' ');
    }
    // A 301-digit first elevation in a profile of 60000 points.
    std::vector<std::string> points = pattern_points(60000, 4);
    points[0] = "1" + std::string(300, '0');
    std::string long_number = dem_record(0, 0, 90, 1800000, 30, 30, 3) + dem_profile(1, 0, 0, pattern_points(100, 5)) +
                              dem_profile(2, 30, 0, points) + dem_profile(3, 60, 0, pattern_points(100, 6));
    return {{"BlanksBeforeAProfile", blanks, "3"},
            {"MegabyteOfBlanks", run, "4"},
            {"LongFirstElevation", long_number, "2"}};
}

void PrintTo(const WindowDemCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReliefWindowDem : public testing::TestWithParam<WindowDemCase> {};

TEST_P(ReliefWindowDem, EndsWithTheRasterOfOneThread)
{
    const WindowDemCase& c = GetParam();
    TempDir dir;
    dir.write("in.dem", c.dem);
    ProgramRun alone{};
    ProgramRun run{};
    within_time_limit(60, std::string("relief on ") + c.name, [&] {
        alone = run_program(RELIEF_PATH, {"in.dem", "alone.tga"}, dir, {{"SCENERY_THREADS", "1"}});
        run = run_program(RELIEF_PATH, {"in.dem", "out.tga"}, dir, {{"SCENERY_THREADS", c.threads}});
    });
    ASSERT_EQ(alone.exit_code, 0) << alone.err;
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, alone.out);
    EXPECT_EQ(run.err, alone.err);
    EXPECT_TRUE(dir.read("out.tga") == dir.read("alone.tga"));
}

INSTANTIATE_TEST_SUITE_P(Relief, ReliefWindowDem, testing::ValuesIn(window_dem_cases()),
                         [](const testing::TestParamInfo<WindowDemCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
