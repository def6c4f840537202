// dem_header.cpp -- the type A record of a USGS ASCII DEM.
//
// The record is a run of fixed-width fields without separators, read from the
// first character of the file.  Each field is converted from its own
// characters alone, so a number that fills its width never runs into the
// next field.  Of the 1024 characters of the record the first 915 are read;
// a file that ends earlier reads as blanks from its end on.  The profiles
// start after the line feed that ends the record, or at its 1025th
// character.
#include "dem_header.h"

#include "platform.h"

#include <cstring>

namespace {

// Widths of the numeric fields, by the format the standard gives them.
constexpr int SE_DEGREES_WIDTH = 4;      // I4
constexpr int SE_MINUTES_WIDTH = 2;      // I2
constexpr int SE_SECONDS_WIDTH = 7;      // F7.4
constexpr int CODE_WIDTH = 6;            // I6
constexpr int PARAMETER_WIDTH = 24;      // D24.15
constexpr int RESOLUTION_WIDTH = 12;     // E12.6
constexpr int CONTOUR_WIDTH = 5;         // I5
constexpr int CONTOUR_UNIT_WIDTH = 1;    // I1
constexpr int DATE_WIDTH = 4;            // I4
constexpr int VALIDATION_WIDTH = 1;      // I1
constexpr int VOID_FLAG_WIDTH = 2;       // I2
constexpr int DATUM_CODE_WIDTH = 2;      // I2
constexpr int EDITION_WIDTH = 4;         // I4
constexpr int PERCENT_VOID_WIDTH = 4;    // I4
constexpr int EDGE_MATCH_WIDTH = 2;      // I2
constexpr int DATUM_SHIFT_WIDTH = 7;     // F7.2

// Defaults of fields that hold 0.
constexpr std::int32_t DEFAULT_ONE = 1;
constexpr std::int32_t DEFAULT_POLYGON_SIDES = 4;

// Longest number text a field or token can hold, with its terminating zero.
constexpr std::size_t NUMBER_BUFFER_SIZE = DEM_TOKEN_LIMIT + 1;

// The record's characters and the position of the next field.
struct FieldCursor {
    const char* record;
    int offset;
};

const char* field_take(FieldCursor& cursor, int width)
{
    const char* field = cursor.record + cursor.offset;
    cursor.offset += width;
    return field;
}

void field_text(FieldCursor& cursor, int width, char* into)
{
    std::memcpy(into, field_take(cursor, width), static_cast<std::size_t>(width));
    into[width] = '\0';
}

std::int32_t field_int(FieldCursor& cursor, int width)
{
    return dem_text_to_int(field_take(cursor, width), static_cast<std::size_t>(width));
}

double field_real(FieldCursor& cursor, int width)
{
    return dem_text_to_real(field_take(cursor, width), static_cast<std::size_t>(width));
}

std::int32_t with_default(std::int32_t value, std::int32_t fallback)
{
    return value == 0 ? fallback : value;
}

void track_minimum(double* tracker, double value)
{
    if (tracker && value < *tracker) *tracker = value;
}

void track_maximum(double* tracker, double value)
{
    if (tracker && value > *tracker) *tracker = value;
}

}  // namespace

// Converts the real number at the start of text: blanks, a sign, digits with
// a point, and an exponent after E, e, D or d (the standard's D24.15 fields
// write D).  Only the characters of that number are handed to the decimal
// conversion, with D made E.
double dem_text_to_real(const char* text, std::size_t length)
{
    char number[NUMBER_BUFFER_SIZE];
    std::size_t kept = 0;
    std::size_t i = 0;
    auto keep = [&](char c) {
        if (kept + 1 < NUMBER_BUFFER_SIZE) number[kept++] = c;
    };
    while (i < length && text_is_space(text[i])) ++i;
    if (i < length && (text[i] == '+' || text[i] == '-')) keep(text[i++]);
    while (i < length && text_is_digit(text[i])) keep(text[i++]);
    if (i < length && text[i] == '.') {
        keep(text[i++]);
        while (i < length && text_is_digit(text[i])) keep(text[i++]);
    }
    if (i < length && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        keep('E');
        ++i;
        if (i < length && (text[i] == '+' || text[i] == '-')) keep(text[i++]);
        while (i < length && text_is_digit(text[i])) keep(text[i++]);
    }
    number[kept] = '\0';
    return text_to_double(number);
}

// Converts the integer at the start of text: blanks, a sign and digits; 0
// when there are no digits.
std::int32_t dem_text_to_int(const char* text, std::size_t length)
{
    char number[NUMBER_BUFFER_SIZE];
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length && kept + 1 < NUMBER_BUFFER_SIZE; ++i) {
        if (text[i] == '\0') break;
        number[kept++] = text[i];
    }
    number[kept] = '\0';
    return text_to_long(number);
}

// Where the first profile starts: right after the first line feed among the
// first HEADER_SCAN_LIMIT characters, else at DEM_RECORD_LENGTH.  Characters
// are counted as a text stream gives them (CR LF is one line feed); the
// result is a position on disk.
std::int64_t dem_profile_start(const char* bytes, std::size_t length)
{
    std::size_t raw = 0;
    for (std::int64_t i = 0; i < HEADER_SCAN_LIMIT && raw < length; ++i) {
        if (bytes[raw] == '\n') return i + 1;
        if (bytes[raw] == '\r' && raw + 1 < length && bytes[raw + 1] == '\n') return i + 1;
        ++raw;
    }
    return DEM_RECORD_LENGTH;
}

// Reads the type A record of path into header, widening the trackers that
// are given by the four corners.
int dem_header_read(DemHeader& header, const char* path, const ExtentTrackers& trackers)
{
    FilePtr file = file_open(path, "r");
    if (!file) {
        std::fprintf(stderr, "Cannot open input file \"%s\".\n", path);
        return 0;
    }
    char record[DEM_HEADER_READ_LENGTH];
    std::size_t got = std::fread(record, 1, sizeof record, file.get());
    std::memset(record + got, ' ', sizeof record - got);
    file.reset();

    FieldCursor cursor{record, 0};
    field_text(cursor, FILE_NAME_WIDTH, header.file_name);
    field_text(cursor, FREE_TEXT_WIDTH, header.free_text);
    field_text(cursor, FILLER_1_WIDTH, header.filler_1);
    header.se_lon_deg = field_int(cursor, SE_DEGREES_WIDTH);
    header.se_lon_min = field_int(cursor, SE_MINUTES_WIDTH);
    header.se_lon_sec = field_real(cursor, SE_SECONDS_WIDTH);
    header.se_lat_deg = field_int(cursor, SE_DEGREES_WIDTH);
    header.se_lat_min = field_int(cursor, SE_MINUTES_WIDTH);
    header.se_lat_sec = field_real(cursor, SE_SECONDS_WIDTH);
    field_text(cursor, PROCESS_CODE_WIDTH, header.process_code);
    field_text(cursor, FILLER_2_WIDTH, header.filler_2);
    field_text(cursor, SECTIONAL_INDICATOR_WIDTH, header.sectional_indicator);
    field_text(cursor, ORIGIN_CODE_WIDTH, header.origin_code);
    header.dem_level = field_int(cursor, CODE_WIDTH);
    header.elevation_pattern = with_default(field_int(cursor, CODE_WIDTH), DEFAULT_ONE);
    header.reference_system = field_int(cursor, CODE_WIDTH);
    header.zone = field_int(cursor, CODE_WIDTH);
    for (double& parameter : header.projection_params) {
        parameter = field_real(cursor, PARAMETER_WIDTH);
    }
    header.ground_unit = field_int(cursor, CODE_WIDTH);
    header.elevation_unit = field_int(cursor, CODE_WIDTH);
    header.polygon_sides = with_default(field_int(cursor, CODE_WIDTH), DEFAULT_POLYGON_SIDES);
    for (int i = 0; i < CORNER_COUNT; ++i) {
        header.corner_x[i] = field_real(cursor, PARAMETER_WIDTH);
        track_minimum(trackers.min_x, header.corner_x[i]);
        track_maximum(trackers.max_x, header.corner_x[i]);
        header.corner_y[i] = field_real(cursor, PARAMETER_WIDTH);
        track_minimum(trackers.min_y, header.corner_y[i]);
        track_maximum(trackers.max_y, header.corner_y[i]);
    }
    header.min_elevation = field_real(cursor, PARAMETER_WIDTH);
    header.max_elevation = field_real(cursor, PARAMETER_WIDTH);
    header.rotation_angle = field_real(cursor, PARAMETER_WIDTH);
    header.accuracy_code = with_default(field_int(cursor, CODE_WIDTH), DEFAULT_ONE);
    for (double& resolution : header.resolution) {
        resolution = field_real(cursor, RESOLUTION_WIDTH);
    }
    header.profile_rows = with_default(field_int(cursor, CODE_WIDTH), DEFAULT_ONE);
    header.profile_count = field_int(cursor, CODE_WIDTH);
    header.contour_max = field_int(cursor, CONTOUR_WIDTH);
    header.contour_max_unit = field_int(cursor, CONTOUR_UNIT_WIDTH);
    header.contour_min = field_int(cursor, CONTOUR_WIDTH);
    header.contour_min_unit = field_int(cursor, CONTOUR_UNIT_WIDTH);
    header.source_date = field_int(cursor, DATE_WIDTH);
    header.revision_date = field_int(cursor, DATE_WIDTH);
    field_text(cursor, REVISION_FLAG_WIDTH, header.revision_flag);
    header.validation_flag = field_int(cursor, VALIDATION_WIDTH);
    header.void_flag = field_int(cursor, VOID_FLAG_WIDTH);
    header.vertical_datum = field_int(cursor, DATUM_CODE_WIDTH);
    header.horizontal_datum = field_int(cursor, DATUM_CODE_WIDTH);
    header.data_edition = with_default(field_int(cursor, EDITION_WIDTH), DEFAULT_ONE);
    header.percent_void = field_int(cursor, PERCENT_VOID_WIDTH);
    for (std::int32_t& flag : header.edge_match) {
        flag = field_int(cursor, EDGE_MATCH_WIDTH);
    }
    header.datum_shift = field_real(cursor, DATUM_SHIFT_WIDTH);
    return 1;
}
