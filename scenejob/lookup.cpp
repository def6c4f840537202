// lookup.cpp -- the DEM list and the rectification parameter file.
//
// DEM list: a header line, then records of tab-separated fields
//
//   name <tab> name <tab> ULlong <tab> ULlat <tab> name <tab> URL [<tab> ...]
//
// where tabs at the start of a line are passed over and a run of tabs is one
// separator.  Rectification file: no header; each line a latitude and ten
// integers separated by white space,
//
//   lat xUL yUL xUR yUR xLL yLL xLR yLR nWidth nHeight [anything]
//
// Both files are read line by line (lines.cpp): a line over 511 characters
// is refused.  The corner and the latitude must equal the wanted ones
// exactly, as doubles; the first match wins.  A DEM list whose fields are
// separated by blanks (copied from a terminal, say) matches nothing; when a
// line would hold the corner so, the not-found message says how fields are
// separated.
#include "scenejob.h"

#include "platform.h"

#include <cstring>

namespace {

constexpr char FIELD_SEPARATOR = '\t';
constexpr int LONGITUDE_FIELD = 3;
constexpr int URL_FIELD = 6;

// Takes the next field of a DEM list line from cursor on, passing over the
// tabs before it: 1 and the field, or 0 when the line holds no more.
int field_next(const char*& cursor, std::string& field)
{
    while (*cursor == FIELD_SEPARATOR) ++cursor;
    if (*cursor == '\0') return 0;
    const char* end = std::strchr(cursor, FIELD_SEPARATOR);
    if (!end) end = cursor + std::strlen(cursor);
    field.assign(cursor, end);
    cursor = end;
    return 1;
}

// The DEM URL of one DEM list record when its corner is the wanted one.
int dem_record_match(const char* line, double longitude, double latitude, std::string& url)
{
    const char* cursor = line;
    std::string field;
    for (int number = 1; number <= LONGITUDE_FIELD; ++number) {
        if (!field_next(cursor, field)) return 0;
    }
    if (text_to_double(field.c_str()) != longitude) return 0;
    if (!field_next(cursor, field)) return 0;
    if (text_to_double(field.c_str()) != latitude) return 0;
    for (int number = LONGITUDE_FIELD + 2; number <= URL_FIELD; ++number) {
        if (!field_next(cursor, field)) return 0;
    }
    if (!field.empty() && field.back() == '\n') field.pop_back();
    url = field;
    return 1;
}

// 1 when the line holds the corner in fields 3 and 4 if blanks and tabs
// both separate its fields.
int dem_record_matches_with_blanks(const char* line, double longitude, double latitude)
{
    const char* cursor = line;
    double values[LONGITUDE_FIELD + 1] = {};
    for (double& value : values) {
        cursor += std::strspn(cursor, " \t");
        if (*cursor == '\0') return 0;
        const std::size_t length = std::strcspn(cursor, " \t");
        value = text_to_double(std::string(cursor, length).c_str());
        cursor += length;
    }
    return values[LONGITUDE_FIELD - 1] == longitude && values[LONGITUDE_FIELD] == latitude ? 1 : 0;
}

}  // namespace

// dem_list_find -- the URL of the DEM whose upper-left corner is
// (longitude, latitude).
ReadResult dem_list_find(const char* path, double longitude, double latitude, std::string& url)
{
    url.clear();
    FilePtr file = file_open(path, "r");
    if (!file) {
        std::fprintf(stderr, "Cannot open DEM list file \"%s\".\n", path);
        return READ_FAILED;
    }
    TextLineReader reader = {file.get(), path};
    char line[LINE_BUFFER_SIZE];
    LineStatus status = text_line_read(reader, line);
    long blank_separated = 0;  // the first line that holds the corner between blanks
    if (status == LINE_READ) {
        while ((status = text_line_read(reader, line)) == LINE_READ) {
            if (dem_record_match(line, longitude, latitude, url)) return READ_DONE;
            if (!blank_separated && dem_record_matches_with_blanks(line, longitude, latitude)) {
                blank_separated = reader.number;
            }
        }
    }
    if (status == LINE_TOO_LONG) return READ_LONG_LINE;
    std::fprintf(stderr, "Cannot locate Lon %0.5f, Lat %0.5f in DEM list file \"%s\".\n", longitude,
                 latitude, path);
    if (blank_separated) {
        std::fprintf(stderr,
                     "Line %ld holds that corner with its fields separated by blanks: "
                     "the fields of a DEM list are separated by tabs.\n",
                     blank_separated);
    }
    return READ_FAILED;
}

// rect_line_scan -- reads a latitude and ten integers from the start of a
// line, as the scan format "%lf %d %d %d %d %d %d %d %d %d %d" does: 1 when
// all eleven were read, 0 otherwise.  params is changed only on success.
int rect_line_scan(const char* line, double& latitude, RectParams& params)
{
    const char* cursor = line;
    double lat = 0.0;
    std::int32_t values[10];
    if (!text_scan_double(cursor, lat)) return 0;
    for (std::int32_t& value : values) {
        if (!text_scan_long(cursor, value)) return 0;
    }
    latitude = lat;
    params.xUL = values[0];
    params.yUL = values[1];
    params.xUR = values[2];
    params.yUR = values[3];
    params.xLL = values[4];
    params.yLL = values[5];
    params.xLR = values[6];
    params.yLR = values[7];
    params.nWidth = values[8];
    params.nHeight = values[9];
    return 1;
}

// rect_params_find -- the ten rectification values of a latitude.
ReadResult rect_params_find(const char* path, double latitude, RectParams& params)
{
    FilePtr file = file_open(path, "r");
    if (!file) {
        std::fprintf(stderr, "Cannot open rectification parameter file \"%s\".\n", path);
        return READ_FAILED;
    }
    TextLineReader reader = {file.get(), path};
    char line[LINE_BUFFER_SIZE];
    LineStatus status;
    while ((status = text_line_read(reader, line)) == LINE_READ) {
        double record_latitude = 0.0;
        RectParams record;
        if (rect_line_scan(line, record_latitude, record) && record_latitude == latitude) {
            params = record;
            return READ_DONE;
        }
    }
    if (status == LINE_TOO_LONG) return READ_LONG_LINE;
    std::fprintf(stderr, "Cannot locate rectification parameters for %0.5f in \"%s\".\n", latitude, path);
    return READ_FAILED;
}

// job_rect_params_find -- the rectification values of a job: those of the
// upper-left latitude, with the width of the average latitude's record when
// that is used and its width is not 0.  A failed lookup of the average
// latitude is the only one made.
ReadResult job_rect_params_find(const JobSettings& settings, double latitude, bool use_avg_latitude,
                                double avg_latitude, RectParams& params)
{
    RectParams avg_params;
    if (use_avg_latitude) {
        ReadResult avg = rect_params_find(settings.rect_file, avg_latitude, avg_params);
        if (avg != READ_DONE) return avg;
    }
    ReadResult found = rect_params_find(settings.rect_file, latitude, params);
    if (found != READ_DONE) return found;
    if (use_avg_latitude && avg_params.nWidth != 0) params.nWidth = avg_params.nWidth;
    return READ_DONE;
}
