// Fuzzes the DEM converter's reading: any bytes as a USGS ASCII DEM, its
// type A record and its profiles read onto the grid as relief does, once on
// the calling thread alone and once with the numbers scanned ahead on
// worker threads: both must give the same raster and corners.  A DEM whose
// header legally asks for a grid of more than GRID_CELL_LIMIT cells is
// passed over here (relief itself builds it): allocating gigabytes would
// only slow the search down.
#include "fuzz_input.h"
#include "dem_header.h"
#include "elevation_grid.h"
#include "relief.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr double GRID_CELL_LIMIT = 1 << 22;

// The grid size the headers ask for, computed the way the grid builder
// does; false when it is larger than this target takes.
bool grid_small_enough(const std::string& path)
{
    double min_x = EXTENT_START, max_x = -EXTENT_START;
    double min_y = EXTENT_START, max_y = -EXTENT_START;
    DemHeader header;
    if (!dem_header_read(header, path.c_str(), ExtentTrackers{&min_x, &max_x, &min_y, &max_y})) return true;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!grid_size(max_x - min_x, header.resolution[0], width) ||
        !grid_size(max_y - min_y, header.resolution[1], height)) {
        return true;  // refused by the grid builder before anything is allocated
    }
    return static_cast<double>(width) * static_cast<double>(height) <= GRID_CELL_LIMIT;
}

// The grid of path with the thread count set to threads.
struct Built {
    int ok = 0;
    RasterImage raster{};
    CornerPoints corners{};
};

Built grid_build(const std::string& path, const char* threads)
{
    ::setenv(THREAD_COUNT_VARIABLE, threads, 1);
    Built built;
    built.ok = elevation_grid_build({path}, built.raster, built.corners);
    return built;
}

bool corners_equal(const CornerPoints& a, const CornerPoints& b)
{
    return a.xUL == b.xUL && a.yUL == b.yUL && a.xUR == b.xUR && a.yUR == b.yUR && a.xLL == b.xLL &&
           a.yLL == b.yLL && a.xLR == b.xLR && a.yLR == b.yLR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_input_file(data, size);
    if (!grid_small_enough(path)) return 0;
    const Built alone = grid_build(path, "1");
    if (alone.ok) {
        // The raster is as large as its header says.
        const std::size_t stride = static_cast<std::size_t>(raster_row_stride(alone.raster.header.width));
        if (alone.raster.pixels.size() != stride * alone.raster.header.height) __builtin_trap();
    }
    const Built scanned = grid_build(path, "3");
    if (scanned.ok != alone.ok) __builtin_trap();
    if (alone.ok && (scanned.raster.header.width != alone.raster.header.width ||
                     scanned.raster.header.height != alone.raster.header.height ||
                     scanned.raster.pixels != alone.raster.pixels || !corners_equal(scanned.corners, alone.corners))) {
        __builtin_trap();
    }
    return 0;
}
