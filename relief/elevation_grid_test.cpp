// elevation_grid_test.cpp -- the grid rules, the corner tracking and the grid
// built from small DEMs.
#include "elevation_grid.h"

#include "relief_test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------
// Per-value rules.

struct ElevationCase {
    const char* name;
    double dem_value;
    std::int32_t stored;
};

const ElevationCase ELEVATION_CASES[] = {
    {"VoidMark", -32767.0, -1},
    {"NoDataMark", -9999.0, -1},
    {"NextToNoData", -9998.0, -9998},
    {"BelowVoid", -32768.0, -32768},
    {"HalfBelowVoid", -32767.5, -32767},
    {"Zero", 0.0, 0},
    {"PositiveFraction", 0.9, 0},
    {"NegativeFraction", -0.9, 0},
    {"TruncatedNotRounded", 12.9, 12},
    {"NegativeTruncated", -3.7, -3},
    {"BeyondThirtyTwoBits", 1e20, std::numeric_limits<std::int32_t>::max()},
    {"BelowThirtyTwoBits", -1e20, std::numeric_limits<std::int32_t>::min()},
};

// Cases print as their names.
void PrintTo(const ElevationCase& c, std::ostream* out)
{
    *out << c.name;
}

class ElevationRule : public testing::TestWithParam<ElevationCase> {};

TEST_P(ElevationRule, VoidThenTruncation)
{
    const ElevationCase& c = GetParam();
    EXPECT_EQ(elevation_truncate(dem_void_rule(c.dem_value)), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Elevation, ElevationRule, testing::ValuesIn(ELEVATION_CASES),
                         [](const testing::TestParamInfo<ElevationCase>& info) {
                             return name_of(info.param.name);
                         });

struct IndexCase {
    const char* name;
    double coordinate, origin, spacing;
    std::int32_t expected;
};

const IndexCase INDEX_CASES[] = {
    // 0.3 / 0.1 is 2.9999999999999996 in double precision; GRID_EPSILON lifts it.
    {"EpsilonLifts", 0.3, 0.0, 0.1, 3},
    {"OnGrid", 190.0, 100.0, 30.0, 3},
    {"LessThanAStepWest", 606870.0, 606898.3125, 30.0, 0},
    {"MoreThanAStepWest", 50.0, 100.0, 30.0, -1},
    // A profile at x -622798.0000000001 on a grid from -622800 in steps of
    // one: noise in the last digit, which counts as the whole step 2.
    {"NoiseBelowAStep", -622798.0000000001, -622800.0, 1.0, 2},
    {"RealOffsetBelowAStep", 0.29999, 0.0, 0.1, 2},
    {"FarAway", 1e300, 0.0, 1.0, 1 << 30},
    {"FarAwayWest", -std::numeric_limits<double>::infinity(), 0.0, 1.0, -(1 << 30)},
};

// Cases print as their names.
void PrintTo(const IndexCase& c, std::ostream* out)
{
    *out << c.name;
}

class GridIndex : public testing::TestWithParam<IndexCase> {};

TEST_P(GridIndex, Truncates)
{
    const IndexCase& c = GetParam();
    EXPECT_EQ(grid_index(c.coordinate, c.origin, c.spacing), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Grid, GridIndex, testing::ValuesIn(INDEX_CASES),
                         [](const testing::TestParamInfo<IndexCase>& info) {
                             return name_of(info.param.name);
                         });

struct SizeCase {
    const char* name;
    double span, spacing;
    int fits;
    std::int32_t expected;
};

const SizeCase SIZE_CASES[] = {
    {"GridPointsGiveOneFewer", 300.0, 30.0, 1, 10},
    // -302400.0000000002 - -306000 arc-seconds over 3: a little below 1200,
    // by noise, counts as 1200; a real offset of a ten-thousandth does not.
    {"NoiseBelowAStep", -302400.0000000002 + 306000.0, 3.0, 1, 1200},
    {"RealOffsetBelowAStep", 3600.0 - 1e-4, 3.0, 1, 1199},
    // 251479.9 - 248500.7 over 1.4 is 2127.99999999999 in double precision.
    {"DecimalFractionsBelowAStep", 251479.9 - 248500.7, 1.4, 1, 2128},
    {"Empty", 0.0, 30.0, 1, 0},
    {"Largest", 65535.0, 1.0, 1, 65535},
    {"TooWide", 65536.0, 1.0, 0, 0},
    {"Infinite", std::numeric_limits<double>::infinity(), 1.0, 0, 0},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 1.0, 0, 0},
};

// Cases print as their names.
void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class GridSize : public testing::TestWithParam<SizeCase> {};

TEST_P(GridSize, FromSpan)
{
    const SizeCase& c = GetParam();
    std::int32_t size = 0;
    EXPECT_EQ(grid_size(c.span, c.spacing, size), c.fits);
    if (c.fits) {
        EXPECT_EQ(size, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Grid, GridSize, testing::ValuesIn(SIZE_CASES),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return name_of(info.param.name);
                         });

TEST(CornerTrack, StrictTestsKeepTheFirstPoint)
{
    CornerScores scores;
    corner_scores_start(scores);
    CornerPoints corners{};
    const std::int32_t height = 10;
    corner_track(scores, corners, 2, 5, height);
    // Scores: upper left 5 - 2 = 3, upper right 7, lower left 7, lower right 3.
    EXPECT_EQ(corners.xUL, 2);
    EXPECT_EQ(corners.yUL, 5);  // 10 - 5
    // Column 3, row 6 ties the upper left (3) and lower right (3) and beats
    // the upper right (9); the lower left (9) is worse.
    corner_track(scores, corners, 3, 6, height);
    EXPECT_EQ(corners.xUL, 2);
    EXPECT_EQ(corners.xLR, 2);
    EXPECT_EQ(corners.xUR, 3);
    EXPECT_EQ(corners.yUR, 4);
    EXPECT_EQ(corners.xLL, 2);
    EXPECT_EQ(corners.yLL, 5);
}

// ---------------------------------------------------------------------
// elevation_grid_build on small DEMs (the GridBuild fixture of
// relief_test_files.h).

TEST_F(GridBuild, CornersOnGridPointsGiveOneColumnAndRowFewer)
{
    // Corners 100..400 by 200..500 at 30: 10 x 10.  A profile at (100, 200)
    // with 11 points fills column 0, rows 0 to 9; its 11th point (row 10)
    // is dropped but counted, and makes the upper left corner row
    // 10 - 10 = 0, the edge above the top row.
    std::vector<std::string> values;
    for (int k = 1; k <= 11; ++k) values.push_back(std::to_string(k));
    std::string out;
    ASSERT_EQ(build(dem_record(100, 200, 400, 500, 30, 30, 1) + dem_profile(1, 100, 200, values), &out), 1);
    EXPECT_EQ(raster.header.width, 10);
    EXPECT_EQ(raster.header.height, 10);
    for (int row = 0; row < 10; ++row) EXPECT_EQ(elevation_get(raster, 0, row), row + 1);
    EXPECT_EQ(out, "Number of positive elevations in...\n  \"" + dir.path("g.dem") + "\": 11\n");
    EXPECT_EQ(corners.xUL, 0);
    EXPECT_EQ(corners.yUL, 0);
    // The lower corners come from the second point (row 1).
    EXPECT_EQ(corners.yLL, 9);
    EXPECT_EQ(corners.yLR, 9);
}

TEST_F(GridBuild, VoidsZerosAndCounts)
{
    std::string out;
    ASSERT_EQ(build(dem_record(0, 0, 300, 300, 30, 30, 1) +
                        dem_profile(1, 0, 0, {"-32767", "-9999", "0", "1", "-5"}),
                    &out),
              1);
    EXPECT_EQ(elevation_get(raster, 0, 0), -1);
    EXPECT_EQ(elevation_get(raster, 0, 1), -1);
    EXPECT_EQ(elevation_get(raster, 0, 2), 0);
    EXPECT_EQ(elevation_get(raster, 0, 3), 1);
    EXPECT_EQ(elevation_get(raster, 0, 4), -5);
    EXPECT_EQ(elevation_get(raster, 1, 0), 0);  // reached by no point
    EXPECT_NE(out.find("\": 1\n"), std::string::npos);
}

TEST_F(GridBuild, SingleElevationProfilesMoveNoCorner)
{
    // The first profile announces 0 points and still has its one point read.
    ASSERT_EQ(build(dem_record(0, 0, 300, 300, 30, 30, 2) + dem_profile(1, 0, 0, {"7"}, 0) +
                    dem_profile(2, 30, 30, {"8"})),
              1);
    EXPECT_EQ(elevation_get(raster, 0, 0), 7);
    EXPECT_EQ(elevation_get(raster, 1, 1), 8);
    const CornerPoints zero{};
    EXPECT_EQ(std::memcmp(&corners, &zero, sizeof corners), 0);
}

TEST_F(GridBuild, CornersOfTwoProfiles)
{
    // A 5 x 5 raster; column 0 holds rows 0..3, column 1 rows 1..4.  The
    // points from the second of each profile on take part:
    //   upper left  (row - column, largest):  (0, 3) = 3; (1, 4) = 3 ties
    //   upper right (row + column, largest):  (1, 4) = 5
    //   lower left  (row + column, smallest): (0, 1) = 1
    //   lower right (row - column, smallest): (0, 1) = 1; (1, 2) = 1 ties
    // Ties keep the first point read; image rows are 5 - row.
    ASSERT_EQ(build(dem_record(0, 0, 150, 150, 30, 30, 2) +
                    dem_profile(1, 0, 0, {"1", "2", "3", "4"}) +
                    dem_profile(2, 30, 30, {"5", "6", "7", "8"})),
              1);
    const CornerPoints expected{0, 2, 1, 1, 0, 4, 0, 4};
    EXPECT_EQ(std::memcmp(&corners, &expected, sizeof corners), 0)
        << corners.xUL << "," << corners.yUL << " " << corners.xUR << "," << corners.yUR << " "
        << corners.xLL << "," << corners.yLL << " " << corners.xLR << "," << corners.yLR;
}


TEST_F(GridBuild, FileEndingInsideAProfileKeepsWhatWasRead)
{
    // The second profile announces 1000 points and the file ends after two:
    // reading stops there, and the third announced profile never zeroes
    // the second one's column.
    std::string dem = dem_record(0, 0, 300, 300, 30, 30, 3) + dem_profile(1, 0, 0, {"1", "2"}) +
                      dem_profile(2, 30, 0, {"3", "4"}, 1000);
    dem.pop_back();  // the file ends right after the last digit
    std::string out;
    ASSERT_EQ(build(dem, &out), 1);
    EXPECT_EQ(elevation_get(raster, 0, 1), 2);
    EXPECT_EQ(elevation_get(raster, 1, 0), 3);
    EXPECT_EQ(elevation_get(raster, 1, 1), 4);
    EXPECT_EQ(elevation_get(raster, 1, 2), 0);
    EXPECT_NE(out.find("\": 4\n"), std::string::npos);
}

// A file that ends before its last announced profile is converted as far
// as it goes and reported after the count lines; a complete one is not.
struct TruncationCase {
    const char* name;
    int announced;
    std::size_t cut;  // characters taken off the end of the file
    std::string err;  // with the path for %s
};

const TruncationCase TRUNCATION_CASES[] = {
    {"Complete", 2, 0, ""},
    {"CompleteWithoutTheLastBlank", 2, 1, ""},
    {"InsideTheLastProfile", 2, 3,
     "Warning: \"%s\" ends after 1 of 2 profiles; the cells of the missing profiles stay 0.\n"},
    {"BetweenProfiles", 3, 0,
     "Warning: \"%s\" ends after 2 of 3 profiles; the cells of the missing profiles stay 0.\n"},
};

// Cases print as their names.
void PrintTo(const TruncationCase& c, std::ostream* out)
{
    *out << c.name;
}

class Truncation : public GridBuild, public testing::WithParamInterface<TruncationCase> {};

TEST_P(Truncation, WarnedAfterTheCounts)
{
    const TruncationCase& c = GetParam();
    std::string dem = dem_record(0, 0, 300, 300, 30, 30, c.announced) +
                      dem_profile(1, 0, 0, {"1", "2"}) + dem_profile(2, 30, 0, {"3", "4"});
    dem.resize(dem.size() - c.cut);
    std::string err;
    ASSERT_EQ(build(dem, nullptr, &err), 1);
    std::string expected = c.err;
    const std::size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, dir.path("g.dem"));
    EXPECT_EQ(err, expected);
    EXPECT_EQ(elevation_get(raster, 0, 1), 2);
}

INSTANTIATE_TEST_SUITE_P(Grid, Truncation, testing::ValuesIn(TRUNCATION_CASES),
                         [](const testing::TestParamInfo<TruncationCase>& info) {
                             return name_of(info.param.name);
                         });

TEST_F(GridBuild, GluedFirstElevationIsReadAsTheFirstPoint)
{
    // The maximum-elevation field fills its 24 characters and the void
    // mark of the first point follows without a blank: "...D+003-32767".
    const std::string dem = dem_record(0, 0, 300, 300, 30, 30, 1) +
                            profile_start(1, 3, 0, 0, "  8.470000000000000D+003") +
                            "-32767     5     6 ";
    ASSERT_EQ(build(dem), 1);
    EXPECT_EQ(elevation_get(raster, 0, 0), -1);
    EXPECT_EQ(elevation_get(raster, 0, 1), 5);
    EXPECT_EQ(elevation_get(raster, 0, 2), 6);
}

// A resolution of 0 and a grid without a cell (all corners on one
// northing: 10 columns, no rows) are refused alike, before anything is
// allocated or read of the profiles.
TEST_F(GridBuild, ZeroResolutionAndGridWithoutACellAreRefused)
{
    for (const std::string& record : {dem_record(0, 0, 300, 300, 0, 30, 0), dem_record(0, 0, 300, 0, 30, 30, 1)}) {
        std::string out;
        std::string err;
        EXPECT_EQ(build(record + dem_profile(1, 60, 0, {"5", "6", "7"}), &out, &err), 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "Invalid DEM \"" + dir.path("g.dem") +
                           "\": the x and y resolution must be greater than 0, finite, and no wider than the "
                           "extent of its corners.\n");
        EXPECT_TRUE(raster.pixels.empty());
    }
}

TEST_F(GridBuild, GridBeyondHeaderSizeIsRefused)
{
    std::string err;
    EXPECT_EQ(build(dem_record(0, 0, 65536, 10, 1, 1, 0), nullptr, &err), 0);
    EXPECT_EQ(err, "Cannot build a grid wider or higher than 65535 cells.\n");
}

TEST_F(GridBuild, MissingFileFails)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(elevation_grid_build({dir.path("none.dem")}, raster, corners), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot open input file \"" + dir.path("none.dem") + "\".\n");
}

}  // namespace
