// elevation_grid.cpp -- the profiles of a USGS ASCII DEM placed on a grid.
//
// The grid's origin is the south-west corner of the extent of the type A
// corners and its spacing the smallest x and y resolution.  Each type B
// profile is one column: its first point goes to the column and row of the
// profile's own x and y, each later point one row further north.
//
//   row height-1  +---------------+   north
//                 |   ^   ^   ^   |
//                 |   |   |   |   |   a profile: points south to north
//   row 0         +---------------+   south
//              column 0        column width-1
//
// The profiles are read by the DEM stream (dem_stream.h) and stored by the
// profile store (profile_store.h).
#include "elevation_grid.h"

#include "dem_header.h"
#include "dem_scan.h"
#include "dem_stream.h"
#include "profile_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// Block of the stream that reads the profile starts out of the scanned
// chunks: it holds a profile's start and the first type A record's line.
constexpr std::size_t SCAN_STREAM_BLOCK = 4096;
// Grid indices are kept within this far from the origin: far outside any
// raster, and small enough that rows and corner scores cannot overflow.
constexpr double GRID_INDEX_LIMIT = 1 << 30;

// The points of a profile as they are read: the void rule, then the
// truncated value is kept when the profile is staged; counted when it is
// positive.
struct PointSink {
    ProfileBatch& batch;
    std::int64_t& positives;

    void keep(PointValue point)
    {
        if (batch.staging) point_keep(batch, point.stored);
        if (point.positive) ++positives;
    }
    void real(double value) { keep(point_from_real(value)); }
    void whole(std::int64_t value) { keep(point_from_whole(value)); }
};

// The nine tokens that start a profile; the x and y of its first point and
// its number of points are the ones used.  0 when the file ends among them.
struct ProfileStart {
    std::int32_t row_id;
    std::int32_t column_id;
    std::int32_t points;
    std::int32_t columns;
    double x;
    double y;
    double datum;
    double min_elevation;
    double max_elevation;
};

int profile_start_read(DemStream& stream, ProfileStart& start)
{
    return dem_read_integer(stream, start.row_id) && dem_read_integer(stream, start.column_id) &&
           dem_read_integer(stream, start.points) && dem_read_integer(stream, start.columns) &&
           dem_read_real(stream, start.x) && dem_read_real(stream, start.y) &&
           dem_read_real(stream, start.datum) && dem_read_real(stream, start.min_elevation) &&
           dem_read_real(stream, start.max_elevation);
}

// Warns, after the count line, when the DEM ended before its last
// announced profile: what was read is kept, and the conversion goes on.
void truncation_warn(const std::string& path, const ProfileTally& tally)
{
    std::fflush(stdout);
    if (tally.whole >= tally.announced) return;
    std::fprintf(stderr,
                 "Warning: \"%s\" ends after %ld of %ld profiles; the cells of the missing "
                 "profiles stay 0.\n",
                 path.c_str(), static_cast<long>(tally.whole), static_cast<long>(tally.announced));
}

// A resolution the grid can be built on: a finite number above 0.
bool resolution_usable(double resolution)
{
    return resolution > 0.0 && std::isfinite(resolution);
}

// Refuses the DEM at path for its resolution; 0, the build's failure.
int resolution_refuse(const std::string& path)
{
    std::fprintf(stderr,
                 "Invalid DEM \"%s\": the x and y resolution must be greater than 0, finite, and no "
                 "wider than the extent of its corners.\n",
                 path.c_str());
    return 0;
}

}  // namespace

// The column or row of a coordinate: its distance from the origin in steps,
// lifted by GRID_EPSILON and truncated toward zero.
std::int32_t grid_index(double coordinate, double origin, double spacing)
{
    const double steps = (coordinate - origin) / spacing + GRID_EPSILON;
    if (!(steps > -GRID_INDEX_LIMIT)) return static_cast<std::int32_t>(-GRID_INDEX_LIMIT);
    if (!(steps < GRID_INDEX_LIMIT)) return static_cast<std::int32_t>(GRID_INDEX_LIMIT);
    return static_cast<std::int32_t>(steps);
}

// The number of grid cells over a span: span / spacing lifted by
// GRID_EPSILON and truncated; 0 when that does not fit a raster header.
int grid_size(double span, double spacing, std::int32_t& size)
{
    const double steps = span / spacing + GRID_EPSILON;
    if (!(steps >= 0.0 && steps < GRID_SIZE_LIMIT + 1.0)) return 0;
    size = static_cast<std::int32_t>(steps);
    return 1;
}

void corner_scores_start(CornerScores& scores)
{
    scores.upper_left = -CORNER_SCORE_START;
    scores.upper_right = -CORNER_SCORE_START;
    scores.lower_left = CORNER_SCORE_START;
    scores.lower_right = CORNER_SCORE_START;
}

// Takes the point at column, raster row as a corner where it scores better
// than every point before it; its y is height - row, the row as warp counts
// it (the top row 1, the bottom row the height), so that warp reads the
// corner from the very row it lies in.  In image coordinates (row from the top) the
// upper left has the smallest x + y, the upper right the largest x - y, the
// lower left the smallest x - y and the lower right the largest x + y.
void corner_track(CornerScores& scores, CornerPoints& corners, std::int32_t column,
                  std::int64_t row, std::int32_t height)
{
    const std::int32_t image_row = int32_clamp(std::int64_t{height} - row);
    if (row - column > scores.upper_left) {
        scores.upper_left = row - column;
        corners.xUL = column;
        corners.yUL = image_row;
    }
    if (row + column > scores.upper_right) {
        scores.upper_right = row + column;
        corners.xUR = column;
        corners.yUR = image_row;
    }
    if (row + column < scores.lower_left) {
        scores.lower_left = row + column;
        corners.xLL = column;
        corners.yLL = image_row;
    }
    if (row - column < scores.lower_right) {
        scores.lower_right = row - column;
        corners.xLR = column;
        corners.yLR = image_row;
    }
}

namespace {

// What the reading of one DEM's profiles works with.  With scan set the
// stream's bytes come from the workers' chunks, and the points are taken
// from their tables where they hold them.
struct ProfileReading {
    DemStream stream;
    DemScan* scan = nullptr;
    ProfileBatch batch;
    std::int64_t positives = 0;
    bool file_ended = false;  // the file ended among a profile's points
};

// The points of a profile from the stream: the first whatever the profile
// announces, then the other points - 1.  0 when the file ends before the
// first; how many came after it in after.
int stream_points_read(ProfileReading& reading, RasterImage& raster, std::int32_t column,
                       std::int32_t row, std::int64_t points, std::int64_t& after)
{
    PointSink sink{reading.batch, reading.positives};
    double value = 0.0;
    if (!dem_read_number(reading.stream, value)) return 0;
    batch_profile_begin(reading.batch, raster, column, row);
    sink.real(value);
    after = dem_numbers_read(reading.stream, points - 1, sink, reading.file_ended);
    return 1;
}

// stream_points_read with the points taken from the scanned chunks.  Where
// the tables end before the profile does (a number too long for them, or a
// chunk outside the scan's window), the stream reads on from the last
// number taken; where the profile's first number would start inside a
// number of the tables, or its chunk lies outside the window, the stream
// reads it all.  The chunks passed are released on the way.
int scanned_points_read(ProfileReading& reading, RasterImage& raster, std::int32_t column,
                        std::int32_t row, std::int64_t points, std::int64_t& after)
{
    DemScan& scan = *reading.scan;
    DemStream& stream = reading.stream;
    const std::int64_t start = dem_stream_offset(stream);
    const auto chunk_bytes = static_cast<std::int64_t>(scan.window.chunk_bytes);
    std::int64_t index = start / chunk_bytes;
    if (!dem_scan_holds(scan, index)) return stream_points_read(reading, raster, column, row, points, after);
    const ScanChunk* chunk = dem_scan_chunk(scan, index);
    if (!chunk) return 0;
    auto at = static_cast<std::size_t>(start - chunk->offset);
    if (at < chunk->held && number_goes_on(chunk_byte_before(*chunk, at), chunk_byte_at(*chunk, at))) {
        return stream_points_read(reading, raster, column, row, points, after);
    }
    std::size_t i = static_cast<std::size_t>(
        std::upper_bound(chunk->ends.data(), chunk->ends.data() + chunk->count,
                         static_cast<std::uint32_t>(at)) -
        chunk->ends.data());

    const std::int64_t wanted = std::max<std::int64_t>(points, 1);
    std::int64_t taken = 0;
    std::int64_t resume = start;  // where the stream would read the next number
    bool tables_end = false;
    while (taken < wanted) {
        if (i >= chunk->count) {
            if (chunk->complete < chunk->length) {
                tables_end = true;
                break;
            }
            // No number starts in the rest of the chunk: the next one is
            // in a later chunk, and this one is passed.
            ++index;
            resume = std::max(resume, index * chunk_bytes);
            dem_scan_release_before(scan, index);
            if (!dem_scan_holds(scan, index)) {
                tables_end = true;
                break;
            }
            chunk = dem_scan_chunk(scan, index);
            if (!chunk) break;
            i = 0;
            continue;
        }
        if (taken == 0) batch_profile_begin(reading.batch, raster, column, row);
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::int64_t>(wanted - taken, chunk->count - i));
        points_keep(reading.batch, chunk->values.data() + i, count);
        reading.positives += chunk->positives[i + count] - chunk->positives[i];
        i += count;
        taken += static_cast<std::int64_t>(count);
        resume = chunk->offset + chunk->ends[i - 1];
    }
    dem_stream_seek(stream, resume);
    if (tables_end) {
        if (taken == 0) return stream_points_read(reading, raster, column, row, points, after);
        PointSink sink{reading.batch, reading.positives};
        after = taken - 1 + dem_numbers_read(stream, wanted - taken, sink, reading.file_ended);
        return 1;
    }
    if (taken == 0) return 0;
    if (taken < wanted) reading.file_ended = true;
    after = taken - 1;
    return 1;
}

}  // namespace

// Reads the profiles of path onto the raster, adds its positive points to
// count, tallies the profiles read whole and moves the corners.  A file that
// ends inside a profile keeps what was read up to its end.  A large DEM's
// numbers are scanned ahead on worker threads (SCENERY_THREADS); the result
// is the same whatever their number.
int dem_profiles_read(const char* path, const GridFrame& grid, std::int32_t& count,
                      ProfileTally& tally, RasterImage& raster, CornerPoints& corners,
                      const ScanWindow& window)
{
    DemHeader header;
    if (!dem_header_read(header, path, ExtentTrackers{})) return 0;
    // A size that is not known counts as large.
    const std::int64_t file_bytes = dem_file_bytes(path);
    const int threads = scan_threads(file_bytes < 0 ? SCAN_SMALL_DEM : file_bytes);
    // The scan's workers, and the batch's store thread, are stopped and
    // joined on every way out: the scan is declared after the reading, so
    // it goes first.
    ProfileReading reading;
    DemScan scan;
    if (threads > 1 && dem_scan_start(scan, path, threads, window)) {
        reading.scan = &scan;
        dem_stream_open_source(
            reading.stream,
            [&scan](std::int64_t kept, std::int64_t offset, char* into, std::size_t room) {
                return dem_scan_copy(scan, kept, offset, into, room);
            },
            SCAN_STREAM_BLOCK);
    } else {
        // A small DEM needs no larger block than itself.
        const std::int64_t block = file_bytes < 0 ? static_cast<std::int64_t>(DEM_BLOCK_SIZE)
                                                  : std::min<std::int64_t>(DEM_BLOCK_SIZE, file_bytes + 1);
        if (!dem_stream_open(reading.stream, path, static_cast<std::size_t>(block))) {
            std::fprintf(stderr, "Cannot open input file \"%s\".\n", path);
            return 0;
        }
    }
    DemStream& stream = reading.stream;
    tally.announced = header.profile_count;
    dem_stream_profiles_begin(stream);

    CornerScores scores;
    corner_scores_start(scores);
    const std::int32_t height = raster.header.height;
    ProfileStart profile = {};
    batch_setup(reading.batch, raster);
    if (reading.scan) batch_store_thread_start(reading.batch, raster);
    for (std::int32_t p = 0; p < header.profile_count && !reading.file_ended; ++p) {
        dem_lookahead_clear(stream);
        if (!profile_start_read(stream, profile)) break;
        const std::int32_t column = grid_index(profile.x, grid.min_x, grid.res_x);
        const std::int32_t row = grid_index(profile.y, grid.min_y, grid.res_y);
        // The first point is read whatever the profile announces, and
        // takes no part in the corners; then points 1 to points - 1, each
        // one row above the one before.
        std::int64_t after = 0;
        const int read = reading.scan
                             ? scanned_points_read(reading, raster, column, row, profile.points, after)
                             : stream_points_read(reading, raster, column, row, profile.points, after);
        if (!read) break;
        batch_profile_end(reading.batch, raster);
        const auto last = static_cast<std::int32_t>(after);
        // Every point from the second on takes part in the corners.  Along
        // a profile all four scores grow with the row: the lower corners
        // want the smallest score, so of its points only the second can
        // take one, and the upper corners the largest, so only the last.
        // Tracking those two, in this order, gives what tracking every
        // point would, ties included.
        if (last >= 1) corner_track(scores, corners, column, std::int64_t{row} + 1, height);
        if (last >= 2) corner_track(scores, corners, column, std::int64_t{row} + last, height);
        if (!reading.file_ended) ++tally.whole;
        if (reading.scan) {
            dem_scan_release_before(scan, dem_stream_offset(stream) /
                                              static_cast<std::int64_t>(window.chunk_bytes));
        }
    }
    dem_scan_stop(scan);
    batch_store(reading.batch, raster);
    count = int32_clamp(std::int64_t{count} + reading.positives);
    return 1;
}

// Sizes the grid from the extent and spacing of the DEM's header, creates
// the raster and reads the profiles onto it.
int elevation_grid_build(const std::string& path, RasterImage& raster, CornerPoints& corners,
                         const ScanWindow& window)
{
    double min_x = EXTENT_START;
    double max_x = -EXTENT_START;
    double min_y = EXTENT_START;
    double max_y = -EXTENT_START;
    const ExtentTrackers trackers{&min_x, &max_x, &min_y, &max_y};
    DemHeader header;
    if (!dem_header_read(header, path.c_str(), trackers)) return 0;
    if (!resolution_usable(header.resolution[0]) || !resolution_usable(header.resolution[1])) {
        return resolution_refuse(path);
    }
    const double res_x = header.resolution[0];
    const double res_y = header.resolution[1];

    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!grid_size(max_x - min_x, res_x, width) || !grid_size(max_y - min_y, res_y, height)) {
        std::fprintf(stderr, "Cannot build a grid wider or higher than %d cells.\n",
                     static_cast<int>(GRID_SIZE_LIMIT));
        return 0;
    }
    // A spacing wider than the extent leaves the grid without a cell.
    if (width == 0 || height == 0) return resolution_refuse(path);
    if (!raster_size_allowed(width, height)) {
        std::fprintf(stderr, RASTER_SIZE_MESSAGE, static_cast<long long>(width), static_cast<long long>(height),
                     static_cast<unsigned long long>(raster_pixel_limit()));
        return 0;
    }
    if (!raster_create(raster_make_header(width, height), raster)) {
        std::fprintf(stderr, "Cannot allocate TGA data memory.\n");
        return 0;
    }

    std::printf("Number of positive elevations in...\n");
    const GridFrame grid{min_x, min_y, res_x, res_y};
    std::int32_t count = 0;
    ProfileTally tally;
    if (!dem_profiles_read(path.c_str(), grid, count, tally, raster, corners, window)) return 0;
    std::printf("  \"%s\": %ld\n", path.c_str(), static_cast<long>(count));
    truncation_warn(path, tally);
    return 1;
}
