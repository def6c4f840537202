// elevation_grid.h -- the rules that place a DEM's profiles on the grid, and
// the driver that reads them onto the raster.
//
//   grid_index(coordinate, origin, spacing)           a profile's column or row
//   grid_size(span, spacing, size)                    the grid's width or height
//   corner_scores_start(scores), corner_track(...)    the corners of the area
//   dem_profiles_read(path, grid, count, tally, raster, corners[, window])
//                                                     the profiles of one DEM: 1 or 0
//   elevation_grid_build(path, raster, corners[, window])
//                                                     extent, size, raster, profiles of
//                                                     one DEM: 1 or 0
//
// The layers below: dem_header (the type A record), dem_stream (the block
// reader and its number scans), dem_scan (the numbers of a large DEM
// scanned ahead on worker threads), profile_store (the points into the
// raster).
#ifndef RELIEF_ELEVATION_GRID_H
#define RELIEF_ELEVATION_GRID_H

#include "dem_scan.h"
#include "raster.h"

#include <cstdint>
#include <string>
#include <vector>

// Added to every grid quotient before it is truncated: a quotient less than
// this much of a step below a whole number counts as that number.  The
// coordinates that writers print carry rounding noise ("1.296000000000002D+05")
// far below it, and every real offset is far above it.
constexpr double GRID_EPSILON = 1e-6;
// Start values of the extent trackers (minima; the maxima start at the
// negative) and of the resolution trackers.
constexpr double EXTENT_START = 1e12;
// Start value of the corner scores: the upper corners start at the negative,
// the lower corners at the positive.
constexpr std::int32_t CORNER_SCORE_START = 30000;
// Largest width or height a raster header can hold.
constexpr double GRID_SIZE_LIMIT = 65535.0;

// The best score of each corner so far in one DEM file.
struct CornerScores {
    std::int64_t upper_left;
    std::int64_t upper_right;
    std::int64_t lower_left;
    std::int64_t lower_right;
};

// Corner points of the area the profiles cover, in warp's image
// coordinates: x the raster column, y the row counted from the top with the
// top row 1 and the bottom row the height (height - raster row).
struct CornerPoints {
    std::int32_t xUL, yUL;
    std::int32_t xUR, yUR;
    std::int32_t xLL, yLL;
    std::int32_t xLR, yLR;
};

// Origin and spacing of the grid that every profile is placed on.
struct GridFrame {
    double min_x;
    double min_y;
    double res_x;
    double res_y;
};

// Of the profiles the type A record of a DEM announces, how many were read
// whole: fewer when the file ends early.
struct ProfileTally {
    std::int32_t whole = 0;
    std::int32_t announced = 0;
};

std::int32_t grid_index(double coordinate, double origin, double spacing);
// The grid size over span / spacing: 1 with size set, 0 when it does not fit
// a raster header.
int grid_size(double span, double spacing, std::int32_t& size);
void corner_scores_start(CornerScores& scores);
void corner_track(CornerScores& scores, CornerPoints& corners, std::int32_t column,
                  std::int64_t row, std::int32_t height);


int dem_profiles_read(const char* path, const GridFrame& grid, std::int32_t& count,
                      ProfileTally& tally, RasterImage& raster, CornerPoints& corners,
                      const ScanWindow& window = ScanWindow{});
int elevation_grid_build(const std::string& path, RasterImage& raster, CornerPoints& corners,
                         const ScanWindow& window = ScanWindow{});

#endif
