// quadjob_test.cpp -- the rules quadjob computes a job by: the four points
// of both kinds of DEM, their place in the GIF, and the palette.
#include "quadjob.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A UTM area like the sample's: 388 x 474 cells, corners as relief finds
// them (upper ones on the top row of posts, lower ones one post up).
DemArea utm_area()
{
    DemArea area;
    area.utm = true;
    area.width = 388;
    area.height = 474;
    area.min_x = 745890;
    area.min_y = 4042920;
    area.res_x = area.res_y = 30;
    return area;
}

TEST(CornerPoints, AreWarpsControlPointsForBothKindsOfDem)
{
    const CornerPoints relief_corners{0, 0, 388, 0, 0, 473, 388, 473};
    const CornerPoints none{0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        bool utm;
        CornerPoints corners;
        std::array<Point, 4> expected;
    } cases[] = {
        {"UTM: relief's corners", true, relief_corners, {{{0, 0}, {388, 0}, {0, 473}, {388, 473}}}},
        {"UTM, no corners found: the raster's own", true, none, {{{0, 0}, {388, 0}, {0, 474}, {388, 474}}}},
        {"geographic: the raster's own", false, relief_corners, {{{0, 0}, {388, 0}, {0, 474}, {388, 474}}}},
    };
    for (const Case& c : cases) {
        const std::array<Point, 4> points = corner_warp_points(c.utm, c.corners, 388, 474);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(points[i].x, c.expected[i].x) << c.name << ", corner " << i;
            EXPECT_EQ(points[i].y, c.expected[i].y) << c.name << ", corner " << i;
        }
    }
}

TEST(CornerPoints, GroundPointsAreTheRowsWarpReads)
{
    // warp reads (X, Y) at stored row height - Y: Y 0 is the row of posts
    // above the raster's top row, Y = height the bottom row.
    const DemArea area = utm_area();
    const Point top = warp_to_ground(area, {0, 0});
    const Point bottom = warp_to_ground(area, {388, 474});
    EXPECT_DOUBLE_EQ(top.x, 745890);
    EXPECT_DOUBLE_EQ(top.y, 4042920 + 474 * 30.0);
    EXPECT_DOUBLE_EQ(bottom.x, 745890 + 388 * 30.0);
    EXPECT_DOUBLE_EQ(bottom.y, 4042920);
}

TEST(RectRecord, PutsEveryCornerOnAGifPixel)
{
    // Corners one row less apart than the raster's height (the sample's:
    // every profile runs the whole height): the upper corners half a
    // spacing lower in the photo, the lower ones half a spacing higher, on
    // pixel edges in y for an odd k.  Corners nearer each other: on the
    // pixel centres of the posts.
    struct Case {
        const char* name;
        CornerPoints corners;
        bool one_short;
    };
    const Case cases[] = {{"one row short", CornerPoints{0, 0, 388, 0, 0, 473, 388, 473}, true},
                          {"two rows short", CornerPoints{0, 1, 388, 1, 0, 473, 388, 473}, false}};
    for (const Case& c : cases) {
        DemArea area = utm_area();
        area.warp_points = corner_warp_points(true, c.corners, 388, 474);
        for (int i = 0; i < 4; ++i) area.ground[i] = warp_to_ground(area, area.warp_points[i]);
        EXPECT_EQ(rows_one_short(area), c.one_short) << c.name;
        const int rows = c.one_short ? 473 : 472;
        for (int k : {1, 2, 3}) {
            const GifGrid grid = gif_grid_make(area, k);
            const RectRecord record = rect_record_make(area, grid, 492, 600);
            // The GIF pixel of a corner is k of them per DEM spacing from
            // the margin; warp's y is the row from the top + 1.
            const int up = c.one_short ? (k + 1) / 2 : 0;
            const int down = c.one_short ? k / 2 : 0;
            EXPECT_EQ(record.points[0], GIF_MARGIN) << c.name << ", k " << k;
            EXPECT_EQ(record.points[1], GIF_MARGIN + 1 + up) << c.name << ", k " << k;
            EXPECT_EQ(record.points[2], GIF_MARGIN + 388 * k) << c.name << ", k " << k;
            EXPECT_EQ(record.points[3], GIF_MARGIN + 1 + up) << c.name << ", k " << k;
            EXPECT_EQ(record.points[5], GIF_MARGIN + 1 + rows * k - down) << c.name << ", k " << k;
            EXPECT_EQ(record.points[7], GIF_MARGIN + 1 + rows * k - down) << c.name << ", k " << k;
            EXPECT_EQ(grid.width, 388 * k + 2 * GIF_MARGIN + 1) << c.name << ", k " << k;
            EXPECT_EQ(grid.height, rows * k + 2 * GIF_MARGIN + 1 + (c.one_short ? k % 2 : 0)) << c.name << ", k " << k;
        }
    }
    // The sample's proportions: 600 x 388 / 473.
    DemArea area = utm_area();
    area.warp_points = corner_warp_points(true, CornerPoints{0, 0, 388, 0, 0, 473, 388, 473}, 388, 474);
    for (int i = 0; i < 4; ++i) area.ground[i] = warp_to_ground(area, area.warp_points[i]);
    EXPECT_EQ(texture_width_for(area, 600), 492);
}

TEST(Palette, IsTheSamplesPalette)
{
    const std::filesystem::path sample = SAMPLE_DIR;
    std::ifstream file(sample / "palette.tga", std::ios::binary);
    ASSERT_TRUE(file) << "no sample palette";
    const std::vector<unsigned char> expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(palette_tga_bytes(), expected);
}

}  // namespace
