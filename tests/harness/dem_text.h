// dem_text.h -- small USGS ASCII DEMs made in the tests: type A records
// with fields at their offsets and type B profiles, written field by field
// as a DEM writer does, independently of relief's reader.
#ifndef TESTS_HARNESS_DEM_TEXT_H
#define TESTS_HARNESS_DEM_TEXT_H

#include <cstdio>
#include <string>
#include <vector>

// A type A record of 1024 blanks with fields put in at their offsets.
struct RecordBuilder {
    std::string text = std::string(1024, ' ');

    // Right-justified in its field, as the standard writes numbers.
    RecordBuilder& put(int offset, int width, const std::string& field)
    {
        std::string cell = field.size() < static_cast<std::size_t>(width)
                               ? std::string(width - field.size(), ' ') + field
                               : field.substr(0, width);
        text.replace(offset, width, cell);
        return *this;
    }
};

// A D24.15 field: "%24.15E" with the exponent letter D.
inline std::string d_field(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%24.15E", value);
    std::string field = buffer;
    field[field.find('E')] = 'D';
    return field;
}

// The record of a DEM whose corners are (x0, y0) to (x1, y1), with the
// given spacing and number of profiles.
inline std::string dem_record(double x0, double y0, double x1, double y1, double res_x,
                              double res_y, int profiles)
{
    RecordBuilder record;
    const double xs[4] = {x0, x0, x1, x1};
    const double ys[4] = {y0, y1, y1, y0};
    for (int i = 0; i < 4; ++i) {
        record.put(546 + 48 * i, 24, d_field(xs[i]));
        record.put(570 + 48 * i, 24, d_field(ys[i]));
    }
    char resolution[40];
    std::snprintf(resolution, sizeof resolution, "%12.6E%12.6E%12.6E", res_x, res_y, 1.0);
    record.put(816, 36, resolution);
    record.put(852, 6, "1").put(858, 6, std::to_string(profiles));
    return record.text;
}

// A field of six characters, right-justified.
inline std::string i6(const std::string& text)
{
    return std::string(text.size() < 6 ? 6 - text.size() : 0, ' ') + text;
}

// The nine tokens that start a type B profile, the last one given whole.
inline std::string profile_start(int column, int announced, double x, double y,
                                 const std::string& max_field)
{
    return i6("1") + i6(std::to_string(column)) + i6(std::to_string(announced)) + i6("1") +
           d_field(x) + d_field(y) + d_field(0.0) + d_field(0.0) + max_field;
}

// One type B profile: its start, then its elevations; it announces as many
// points as it holds unless announced says otherwise.
inline std::string dem_profile(int column, double x, double y,
                               const std::vector<std::string>& values, int announced = -1)
{
    if (announced < 0) announced = static_cast<int>(values.size());
    std::string text = profile_start(column, announced, x, y, d_field(0.0));
    for (const std::string& value : values) text += i6(value);
    return text + " ";
}

#endif
