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
// Both files are read with LINE_BUFFER_SIZE line buffers, so a longer line
// arrives in pieces, each a line of its own.  The corner and the latitude
// must equal the wanted ones exactly, as doubles; the first match wins.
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

}  // namespace

// dem_list_find -- the URL of the DEM whose upper-left corner is
// (longitude, latitude).
int dem_list_find(const char* path, double longitude, double latitude, std::string& url)
{
    url.clear();
    FilePtr file = file_open(path, "r");
    if (!file) {
        std::fprintf(stderr, "Cannot open DEM list file \"%s\".\n", path);
        return 0;
    }
    char line[LINE_BUFFER_SIZE];
    if (std::fgets(line, LINE_BUFFER_SIZE, file.get())) {
        while (std::fgets(line, LINE_BUFFER_SIZE, file.get())) {
            if (dem_record_match(line, longitude, latitude, url)) return 1;
        }
    }
    std::fprintf(stderr, "Cannot locate Lon %0.5f, Lat %0.5f in DEM list file \"%s\".\n", longitude,
                 latitude, path);
    return 0;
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
int rect_params_find(const char* path, double latitude, RectParams& params)
{
    FilePtr file = file_open(path, "r");
    if (!file) {
        std::fprintf(stderr, "Cannot open rectification parameter file \"%s\".\n", path);
        return 0;
    }
    char line[LINE_BUFFER_SIZE];
    while (std::fgets(line, LINE_BUFFER_SIZE, file.get())) {
        double record_latitude = 0.0;
        RectParams record;
        if (rect_line_scan(line, record_latitude, record) && record_latitude == latitude) {
            params = record;
            return 1;
        }
    }
    std::fprintf(stderr, "Cannot locate rectification parameters for %0.5f in \"%s\".\n", latitude, path);
    return 0;
}

// job_rect_params_find -- the rectification values of a job: those of the
// upper-left latitude, with the width of the average latitude's record when
// that is used and its width is not 0.  A failed lookup of the average
// latitude is the only one made.
int job_rect_params_find(const JobSettings& settings, double latitude, bool use_avg_latitude,
                         double avg_latitude, RectParams& params)
{
    RectParams avg_params;
    if (use_avg_latitude && !rect_params_find(settings.rect_file, avg_latitude, avg_params)) return 0;
    if (!rect_params_find(settings.rect_file, latitude, params)) return 0;
    if (use_avg_latitude && avg_params.nWidth != 0) params.nWidth = avg_params.nWidth;
    return 1;
}
