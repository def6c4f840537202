// Fuzzes the DEM converter's reading: any bytes as a USGS ASCII DEM, its
// type A record and its profiles read onto the grid as relief does.  A DEM whose header legally asks for a grid of
// more than GRID_CELL_LIMIT cells is passed over here (relief itself builds
// it): allocating and clearing gigabytes would only slow the search down.
#include "fuzz_input.h"
#include "dem_header.h"
#include "elevation_grid.h"
#include "relief.h"

#include <cmath>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_input_file(data, size);
    if (!grid_small_enough(path)) return 0;
    RasterImage raster{};
    CornerPoints corners{};
    if (elevation_grid_build({path}, raster, corners)) {
        // The raster is as large as its header says.
        const std::size_t stride = static_cast<std::size_t>(raster_row_stride(raster.header.width));
        if (raster.pixels.size() != stride * raster.header.height) __builtin_trap();
    }
    return 0;
}
