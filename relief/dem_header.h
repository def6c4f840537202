// dem_header.h -- the type A record (the header) of a USGS ASCII DEM, read as
// fixed-width fields, and where the type B records (the profiles) start.
//
//   dem_header_read(header, path, trackers)  the type A record: 1 or 0
//   dem_profile_start(bytes, length)         where the first profile starts
//   dem_text_to_real, dem_text_to_int        the field conversions
#ifndef RELIEF_DEM_HEADER_H
#define RELIEF_DEM_HEADER_H

#include <cstddef>
#include <cstdint>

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

// Field conversions of the type A record and of the profile tokens.
double dem_text_to_real(const char* text, std::size_t length);
std::int32_t dem_text_to_int(const char* text, std::size_t length);

int dem_header_read(DemHeader& header, const char* path, const ExtentTrackers& trackers);

// Where the first profile starts, given the first bytes of the file as they
// are on disk.
std::int64_t dem_profile_start(const char* bytes, std::size_t length);

#endif
