// profile_store_test.cpp -- the points stored as read and in batches of profiles.
#include "profile_store.h"

#include "relief_test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Rasters up to DIRECT_STORE_LIMIT bytes take their points as they are
// read, larger ones in batches of profiles: both ways store the same.
class GridStore : public GridBuild, public testing::WithParamInterface<int> {};

TEST_P(GridStore, LaterProfileWinsASharedCell)
{
    // 70 profiles, more than one batch: columns 0..68 hold their column
    // number + 1 in rows 0..2, then the last profile falls into column 0
    // again from row 1 on.
    const int rows = GetParam();
    const int columns = 69;
    std::string dem = dem_record(0, 0, 30.0 * 2000, 30.0 * rows, 30, 30, columns + 1);
    for (int c = 0; c < columns; ++c) {
        const std::string v = std::to_string(c + 1);
        dem += dem_profile(c + 1, 30.0 * c, 0, {v, v, v});
    }
    dem += dem_profile(columns + 1, 0, 30, {"99", "98"});
    ASSERT_EQ(build(dem), 1);
    ASSERT_EQ(raster.header.height, rows);
    EXPECT_EQ(elevation_get(raster, 0, 0), 1);
    EXPECT_EQ(elevation_get(raster, 0, 1), 99);
    EXPECT_EQ(elevation_get(raster, 0, 2), 98);
    for (int c = 1; c < columns; ++c) {
        for (int row = 0; row < 3; ++row) EXPECT_EQ(elevation_get(raster, c, row), c + 1);
        EXPECT_EQ(elevation_get(raster, c, 3), 0);
    }
}

// 5 rows of 2000 pixels are 30000 bytes; 1500 rows are 9 000 000, more
// than DIRECT_STORE_LIMIT.
INSTANTIATE_TEST_SUITE_P(Grid, GridStore, testing::Values(5, 1500),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 5 ? std::string("AsRead") : std::string("InBatches");
                         });

TEST(GridStoreLimit, LargeRasterGoesInBatches)
{
    ASSERT_GT(static_cast<std::size_t>(raster_row_stride(2000)) * 1500, DIRECT_STORE_LIMIT);
}

}  // namespace
