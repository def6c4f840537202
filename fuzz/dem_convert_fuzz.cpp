// Fuzzes the DEM converter's reading: any bytes as a USGS ASCII DEM, its
// type A record and its profiles read onto the grid as relief does, once on
// the calling thread alone and once with the numbers scanned ahead by 2 or
// by 3 workers (by the input's last byte, so that both are tried at the cost
// of one): both must give the same raster and corners, and end (the
// options' time-out catches a hang).
//
// Two kinds of input:
// - as they are, read by workers with chunks of SMALL_WINDOW, so that a
//   few kilobytes cross many chunks and leave the ring's window as a large
//   DEM leaves relief's own;
// - grown to several megabytes where they hold RUN_MARK: each mark and the
//   two bytes after it (a byte b and a count n) become b repeated
//   (n + 1) * RUN_UNIT times, so that runs of blanks, of digits (long
//   numbers) or of any byte reach relief's own chunks, which read them.
// A DEM whose header legally asks for a grid of more than GRID_CELL_LIMIT
// cells is passed over (relief itself builds it): allocating and clearing
// large rasters would only slow the search down.
#include "fuzz_input.h"
#include "dem_header.h"
#include "elevation_grid.h"
#include "platform.h"

#include <cstdlib>
#include <string>

namespace {

constexpr double GRID_CELL_LIMIT = 1 << 16;
constexpr ScanWindow SMALL_WINDOW{1024, 64, 2};
constexpr char RUN_MARK = '\x01';
constexpr std::size_t RUN_UNIT = 1024;
// Largest input grown from marks.
constexpr std::size_t GROWN_LIMIT = std::size_t{4} << 20;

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

// The input with its runs grown; empty when it holds no mark.
std::string grown(const std::uint8_t* data, std::size_t size)
{
    std::string text;
    bool marked = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == RUN_MARK && i + 2 < size) {
            const std::size_t length = (std::size_t{data[i + 2]} + 1) * RUN_UNIT;
            if (text.size() + length <= GROWN_LIMIT) {
                text.append(length, static_cast<char>(data[i + 1]));
                marked = true;
                i += 2;
                continue;
            }
        }
        text += c;
    }
    return marked ? text : std::string();
}

// The grid of path with the thread count set to threads.
struct Built {
    int ok = 0;
    RasterImage raster{};
    CornerPoints corners{};
};

Built grid_build(const std::string& path, const char* threads, const ScanWindow& window)
{
    ::setenv(THREAD_COUNT_VARIABLE, threads, 1);
    Built built;
    built.ok = elevation_grid_build({path}, built.raster, built.corners, window);
    return built;
}

bool corners_equal(const CornerPoints& a, const CornerPoints& b)
{
    return a.xUL == b.xUL && a.yUL == b.yUL && a.xUR == b.xUR && a.yUR == b.yUR && a.xLL == b.xLL &&
           a.yLL == b.yLL && a.xLR == b.xLR && a.yLR == b.yLR;
}

bool same_grid(const Built& a, const Built& b)
{
    if (a.ok != b.ok) return false;
    return !a.ok || (a.raster.header.width == b.raster.header.width &&
                     a.raster.header.height == b.raster.header.height && a.raster.pixels == b.raster.pixels &&
                     corners_equal(a.corners, b.corners));
}

// One thread, then workers over chunks of window: the same.
void threads_compare(const std::string& path, const char* workers, const ScanWindow& window)
{
    if (!grid_small_enough(path)) return;
    const Built alone = grid_build(path, "1", window);
    if (alone.ok) {
        // The raster is as large as its header says.
        const std::size_t stride = static_cast<std::size_t>(raster_row_stride(alone.raster.header.width));
        if (alone.raster.pixels.size() != stride * alone.raster.header.height) __builtin_trap();
    }
    if (!same_grid(grid_build(path, workers, window), alone)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // What the grid builder prints is not looked at.
    static const bool quiet = std::freopen(NULL_DEVICE_PATH, "w", stdout) != nullptr;
    (void)quiet;
    const char* workers = size > 0 && data[size - 1] % 2 ? "3" : "2";
    const std::string large = grown(data, size);
    if (large.empty()) {
        threads_compare(fuzz_input_file(data, size), workers, SMALL_WINDOW);
    } else {
        threads_compare(fuzz_input_file_tagged("grown", reinterpret_cast<const std::uint8_t*>(large.data()),
                                               large.size()),
                        workers, ScanWindow{});
    }
    return 0;
}
