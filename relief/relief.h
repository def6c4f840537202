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
// The layers below, each with its header, from the top down: elevation_grid
// (the grid rules and the driver), profile_store (the points into the
// raster, as read or in batches), dem_scan (the numbers of a large DEM
// scanned ahead on worker threads), dem_stream (the block reader and its
// number scans), dem_header (the type A record).  No layer includes one
// above it.
//
//   relief_switch_given(text)      the rectification switch
//   rectifier_arguments(output, raster, corners), start_rectifier(...)
//                                  warp on the written raster
#ifndef RELIEF_RELIEF_H
#define RELIEF_RELIEF_H

#include "elevation_grid.h"
#include "platform.h"
#include "raster.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Exit codes, in the order the checks run.
enum ReliefExit {
    RELIEF_OK = 0,             // the raster was written (and, with the switch, rectified)
    RELIEF_USAGE = 10,         // wrong argument count or unknown third argument
    RELIEF_GRID_FAILED = 2,    // input unreadable or a pipe, bad resolution or no cell, grid too
                               // large or above the pixel limit, or no memory
    RELIEF_OUTPUT_OPEN = 1,    // the output file cannot be opened
    RELIEF_OUTPUT_WRITE = 3,   // writing or closing the output file failed
    RELIEF_RECTIFY_FAILED = 4  // warp ended with a failure; the raster stands unrectified
};

// 1 when text is one of the four forms of the rectification switch.
int relief_switch_given(const char* text);
std::vector<std::string> rectifier_arguments(const char* output_path, const RasterImage& raster,
                                             const CornerPoints& corners);
int start_rectifier(const char* output_path, const RasterImage& raster, const CornerPoints& corners);

int relief_main(int argc, char** argv);

#endif
