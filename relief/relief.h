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
//   dem_header_read(header, path, trackers)  the type A record: 1 or 0
//   elevation_grid_build(paths, raster, corners)
//                                  extent, size, raster, profiles: 1 or 0
//   dem_profiles_read(path, grid, count, raster, corners)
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
    RELIEF_GRID_FAILED = 2,    // input unreadable, bad resolution, grid too large or no memory
    RELIEF_OUTPUT_OPEN = 1,    // the output file cannot be opened
    RELIEF_OUTPUT_WRITE = 3    // writing or closing the output file failed
};

// Number of characters of the type A record that are read.
constexpr int DEM_HEADER_READ_LENGTH = 915;
// Length of a logical record of a DEM without line breaks: where the first
// type B record starts when no line feed ends the type A record.
constexpr int DEM_RECORD_LENGTH = 1024;
// At most this many characters are searched for the line feed that ends
// the type A record.
constexpr int HEADER_SCAN_LIMIT = 2048;
// Most characters of a token that are kept for its conversion.
constexpr int DEM_TOKEN_LIMIT = 255;
// Added to every grid quotient before it is truncated.
constexpr double GRID_EPSILON = 1e-12;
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

// Widths of the text fields of the type A record (each held with a
// terminating zero) and the counts of its repeated fields.
constexpr int FILE_NAME_WIDTH = 40;
constexpr int FREE_TEXT_WIDTH = 40;
constexpr int FILLER_1_WIDTH = 29;
constexpr int PROCESS_CODE_WIDTH = 1;
constexpr int FILLER_2_WIDTH = 1;
constexpr int SECTIONAL_INDICATOR_WIDTH = 3;
constexpr int ORIGIN_CODE_WIDTH = 4;
constexpr int REVISION_FLAG_WIDTH = 1;
constexpr int PROJECTION_PARAM_COUNT = 15;
constexpr int CORNER_COUNT = 4;
constexpr int RESOLUTION_COUNT = 3;
constexpr int EDGE_MATCH_COUNT = 4;

// The type A record of a DEM.
struct DemHeader {
    char file_name[FILE_NAME_WIDTH + 1];
    char free_text[FREE_TEXT_WIDTH + 1];
    char filler_1[FILLER_1_WIDTH + 1];
    std::int32_t se_lon_deg;
    std::int32_t se_lon_min;
    double se_lon_sec;
    std::int32_t se_lat_deg;
    std::int32_t se_lat_min;
    double se_lat_sec;
    char process_code[PROCESS_CODE_WIDTH + 1];
    char filler_2[FILLER_2_WIDTH + 1];
    char sectional_indicator[SECTIONAL_INDICATOR_WIDTH + 1];
    char origin_code[ORIGIN_CODE_WIDTH + 1];
    std::int32_t dem_level;
    std::int32_t elevation_pattern;
    std::int32_t reference_system;
    std::int32_t zone;
    double projection_params[PROJECTION_PARAM_COUNT];
    std::int32_t ground_unit;
    std::int32_t elevation_unit;
    std::int32_t polygon_sides;
    double corner_x[CORNER_COUNT];
    double corner_y[CORNER_COUNT];
    double min_elevation;
    double max_elevation;
    double rotation_angle;
    std::int32_t accuracy_code;
    double resolution[RESOLUTION_COUNT];
    std::int32_t profile_rows;
    std::int32_t profile_count;
    std::int32_t contour_max;
    std::int32_t contour_max_unit;
    std::int32_t contour_min;
    std::int32_t contour_min_unit;
    std::int32_t source_date;
    std::int32_t revision_date;
    char revision_flag[REVISION_FLAG_WIDTH + 1];
    std::int32_t validation_flag;
    std::int32_t void_flag;
    std::int32_t vertical_datum;
    std::int32_t horizontal_datum;
    std::int32_t data_edition;
    std::int32_t percent_void;
    std::int32_t edge_match[EDGE_MATCH_COUNT];
    double datum_shift;
};

// The extent of the corners over every header read; a null tracker is not
// kept.
struct ExtentTrackers {
    double* min_x;
    double* max_x;
    double* min_y;
    double* max_y;
};

// Corner points of the area the profiles cover, in image coordinates: x the
// raster column, y the row counted from the top (height - 1 - raster row).
struct CornerPoints {
    std::int32_t xUL, yUL;
    std::int32_t xUR, yUR;
    std::int32_t xLL, yLL;
    std::int32_t xLR, yLR;
};

// The best score of each corner so far in one DEM file.
struct CornerScores {
    std::int64_t upper_left;
    std::int64_t upper_right;
    std::int64_t lower_left;
    std::int64_t lower_right;
};

// Origin and spacing of the grid that every profile is placed on.
struct GridFrame {
    double min_x;
    double min_y;
    double res_x;
    double res_y;
};

// A DEM read from large blocks in memory.  The character that ended the last
// number (the lookahead of dem_read_number) is left at block[pos] and marked
// held, so the next number starts there and a new profile drops it.
struct DemStream {
    FilePtr file{nullptr, std::fclose};
    std::vector<char> block;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool at_end = false;          // the file has no more bytes to give
    bool lookahead_held = false;  // block[pos] ended the last number
};

// Field conversions of the type A record and of the profile tokens.
double dem_text_to_real(const char* text, std::size_t length);
std::int32_t dem_text_to_int(const char* text, std::size_t length);

int dem_header_read(DemHeader& header, const char* path, const ExtentTrackers& trackers);

// Where the first profile starts, given the first bytes of the file as they
// are on disk.
std::int64_t dem_profile_start(const char* bytes, std::size_t length);

// Largest raster, in bytes, whose profiles are stored point by point as
// they are read; larger rasters store them in batches, row by row.
constexpr std::size_t DIRECT_STORE_LIMIT = 8 << 20;
// Bytes read from a DEM at a time.
constexpr std::size_t DEM_BLOCK_SIZE = 1 << 17;

int dem_stream_open(DemStream& stream, const char* path, std::size_t block_size = DEM_BLOCK_SIZE);
void dem_lookahead_clear(DemStream& stream);
// Token readers of a profile: 1 when a token was read, 0 at the end of the
// file.  An integer token without digits leaves value as it was.
int dem_read_integer(DemStream& stream, std::int32_t& value);
int dem_read_real(DemStream& stream, double& value);
int dem_read_number(DemStream& stream, double& value);

// Scans over the block: text must be followed by a byte that ends the run
// and by seven more readable bytes.
std::size_t blank_run_length(const char* text);
std::uint64_t digit_run_scan(const char* text, int& count);

// Per-value rules of the grid.
double dem_void_rule(double value);
std::int32_t elevation_truncate(double value);
std::int32_t grid_index(double coordinate, double origin, double spacing);
// The grid size over span / spacing: 1 with size set, 0 when it does not fit
// a raster header.
int grid_size(double span, double spacing, std::int32_t& size);
void corner_scores_start(CornerScores& scores);
void corner_track(CornerScores& scores, CornerPoints& corners, std::int32_t column,
                  std::int64_t row, std::int32_t height);

int dem_profiles_read(const char* path, const GridFrame& grid, std::int32_t& count,
                      RasterImage& raster, CornerPoints& corners);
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
