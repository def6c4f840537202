// relief.h -- the DEM converter: a USGS ASCII DEM to an elevation raster.
//
// relief inputfile outputfile [/r]
//
// The type A record (the header) is read as fixed-width fields; the type B
// records (the profiles) as tokens.  Each profile is one column of the grid,
// its points one row apart from its own first point upward.  On the way the
// four corner points of the area that the profiles cover are found; with the
// switch, warp pulls them onto the raster's corners.
//
// The layers, each with its header: dem_header (the type A record),
// dem_stream (the block reader and its number scans), dem_scan (the numbers
// of a large DEM scanned ahead on worker threads), profile_store (the points
// into the raster, as read or in batches), elevation_grid (the grid rules
// and the driver below).
//
//   elevation_grid_build(paths, raster, corners)
//                                  extent, size, raster, profiles: 1 or 0
//   dem_profiles_read(path, grid, count, tally, raster, corners)
//                                  the profiles of one DEM: 1 or 0
//   dem_read_number(stream, value) the next elevation: 1, or 0 at the end
//   start_rectifier(output, raster, corners)  warp on the written raster
#ifndef RELIEF_RELIEF_H
#define RELIEF_RELIEF_H

#include "platform.h"
#include "raster.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Exit codes, in the order the checks run.
enum ReliefExit {
    RELIEF_OK = 0,             // the raster was written, whatever warp made of it
    RELIEF_USAGE = 10,         // wrong argument count or unknown third argument
    RELIEF_GRID_FAILED = 2,    // input unreadable or a pipe, bad resolution, grid too large or no memory
    RELIEF_OUTPUT_OPEN = 1,    // the output file cannot be opened
    RELIEF_OUTPUT_WRITE = 3    // writing or closing the output file failed
};

// Corner points of the area the profiles cover, in image coordinates: x the
// raster column, y the row counted from the top (height - 1 - raster row).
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

// The reader of a DEM's profiles (dem_stream.h).
struct DemStream;
int dem_read_number(DemStream& stream, double& value);

// Of the profiles the type A record of a DEM announces, how many were read
// whole: fewer when the file ends early.
struct ProfileTally {
    std::int32_t whole = 0;
    std::int32_t announced = 0;
};

int dem_profiles_read(const char* path, const GridFrame& grid, std::int32_t& count,
                      ProfileTally& tally, RasterImage& raster, CornerPoints& corners);
int elevation_grid_build(const std::vector<std::string>& paths, RasterImage& raster,
                         CornerPoints& corners);

// 1 when text is one of the four forms of the rectification switch.
int relief_switch_given(const char* text);
std::vector<std::string> rectifier_arguments(const char* output_path, const RasterImage& raster,
                                             const CornerPoints& corners);
void start_rectifier(const char* output_path, const RasterImage& raster,
                     const CornerPoints& corners);

int relief_main(int argc, char** argv);

#endif
