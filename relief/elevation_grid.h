// elevation_grid.h -- the rules that place a DEM's profiles on the grid.
//
//   dem_void_rule(value), elevation_truncate(value)  what a point stores
//   point_from_real(value), point_from_whole(value)   both rules, and whether it counts
//   grid_index(coordinate, origin, spacing)           a profile's column or row
//   grid_size(span, spacing, size)                    the grid's width or height
//   corner_scores_start(scores), corner_track(...)    the corners of the area
//   dem_profiles_read, elevation_grid_build (relief.h) the driver
#ifndef RELIEF_ELEVATION_GRID_H
#define RELIEF_ELEVATION_GRID_H

#include "dem_stream.h"
#include "relief.h"

#include <cstdint>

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
// Elevation marks of a DEM void.
constexpr double DEM_VOID_VALUE = -32767.0;
constexpr double DEM_NODATA_VALUE = -9999.0;

// The best score of each corner so far in one DEM file.
struct CornerScores {
    std::int64_t upper_left;
    std::int64_t upper_right;
    std::int64_t lower_left;
    std::int64_t lower_right;
};

// What one elevation number stores, and whether it is counted as positive.
struct PointValue {
    std::int32_t stored;
    bool positive;
};

// Per-value rules of the grid.
double dem_void_rule(double value);
std::int32_t elevation_truncate(double value);
PointValue point_from_real(double value);

// point_from_real for an integer of up to EXACT_DIGITS digits: the same
// rules worked out on the integer, whose double is exact.
inline PointValue point_from_whole(std::int64_t value)
{
    const std::int64_t elevation = value == static_cast<std::int64_t>(DEM_VOID_VALUE) ||
                                           value == static_cast<std::int64_t>(DEM_NODATA_VALUE)
                                       ? ELEVATION_VOID
                                       : value;
    return {int32_clamp(elevation), elevation > 0};
}
std::int32_t grid_index(double coordinate, double origin, double spacing);
// The grid size over span / spacing: 1 with size set, 0 when it does not fit
// a raster header.
int grid_size(double span, double spacing, std::int32_t& size);
void corner_scores_start(CornerScores& scores);
void corner_track(CornerScores& scores, CornerPoints& corners, std::int32_t column,
                  std::int64_t row, std::int32_t height);

#endif
