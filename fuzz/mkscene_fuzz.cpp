// Fuzzes the scenery file writer: two files as the elevation raster and
// the texture raster, run through mkscene's command line.  A header that
// cannot be read ends with its exit code and writes nothing; otherwise the
// SCY text is parsed back: 49 lines ending in CR LF, the section head, the
// keys in their order with their fixed values, and the computed values as
// numbers that stand for the sizes in the two headers:
//
//   observer TW / 2, -TH / 2, TH / 2 (two decimals, exact),
//   scales TW / EW and TH / EH (five decimals),
//   Z scale 0.011 for a texture 1200 high, else 0.033.
//
// Input: the elevation file's length in two bytes, the elevation file, then
// the texture file.
#include "fuzz_input.h"
#include "mkscene.h"
#include "raster.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The values that are computed, by the line's key; every other line holds
// its fixed text.
enum ScyValue { FIXED, OBSERVER_X, OBSERVER_Y, OBSERVER_Z, SCALE_X, SCALE_Y, SCALE_Z };

struct ScyLine {
    const char* key;
    ScyValue value;
    const char* text;  // the fixed value
};

const ScyLine SCY_LINES[] = {
    {"BeobXA", OBSERVER_X, nullptr},     {"BeobYA", OBSERVER_Y, nullptr},
    {"BeobZA", OBSERVER_Z, nullptr},     {"RichtungA", FIXED, "0.0"},
    {"NeigungA", FIXED, "-32"},          {"BrennA", FIXED, "500.0"},
    {"VerkantenA", FIXED, "0.0"},        {"BeobXE", OBSERVER_X, nullptr},
    {"BeobYE", OBSERVER_Y, nullptr},     {"BeobZE", OBSERVER_Z, nullptr},
    {"RichtungE", FIXED, "0.0"},         {"NeigungE", FIXED, "-32"},
    {"BrennE", FIXED, "500.0"},          {"VerkantenE", FIXED, "0.0"},
    {"Bildanzahl", FIXED, "1"},          {"Offset", FIXED, "0"},
    {"StartbildNr", FIXED, "0"},         {"EndbildNr", FIXED, "0"},
    {"LichtX", FIXED, "-1.0"},           {"LichtY", FIXED, "1.0"},
    {"LichtZ", FIXED, "-2.0"},           {"NebelA", FIXED, "10000.0"},
    {"NebelE", FIXED, "10000.0"},        {"Traegheit", FIXED, "0.0"},
    {"AusgabeTGA", FIXED, "1"},          {"AusgabeYUV", FIXED, "0"},
    {"AusDateiname", FIXED, "image%03d.tga"}, {"TDateiVerwenden", FIXED, "1"},
    {"TDateiname", FIXED, "texture.tga"}, {"HDateiname", FIXED, "elevation.tga"},
    {"HDateiSkalaX", SCALE_X, nullptr},  {"HDateiSkalaY", SCALE_Y, nullptr},
    {"HDateiSkalaZA", SCALE_Z, nullptr}, {"HDateiSkalaZE", SCALE_Z, nullptr},
    {"MDateiVerwenden", FIXED, "0"},     {"MaskenDateiName", FIXED, ""},
    {"AusBreite", FIXED, "640"},         {"AusHoehe", FIXED, "480"},
    {"AusAuflX", FIXED, "64"},           {"AusAuflY", FIXED, "64"},
    {"HintergrundVerwenden", FIXED, "0"}, {"GenauRechnen", FIXED, "1"},
    {"Hintergrund", FIXED, "0"},         {"Rundflug", FIXED, "0"},
    {"HoeheUeberBoden", FIXED, "50.0"},  {"VerkantenFaktor", FIXED, "5.0"},
    {"Voraussicht", FIXED, "50.0"},      {"Recorder", FIXED, "0"},
};

// The header of a file as the raster library reads it; false when it has
// none of the one kind the chain takes.
bool header_of(const std::uint8_t* bytes, std::size_t size, TGAFILEHEADER& header)
{
    if (size < TGA_HEADER_SIZE) return false;
    tga_header_decode(bytes, header);
    return tga_header_supported(header) == 1;
}

// A fixed-point number with exactly decimals digits after its point (and
// a leading minus sign when negative), as a double.
bool fixed_point(const std::string& text, int decimals, double& value)
{
    const std::size_t point = text.find('.');
    if (point == std::string::npos || text.size() - point - 1 != static_cast<std::size_t>(decimals)) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (k == point || (k == 0 && c == '-')) continue;
        if (c < '0' || c > '9') return false;
    }
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

// The value of a computed line stands for its number: exactly for the
// observer (a half is exact in two decimals), within the rounding of five
// decimals for the scales.
bool value_stands_for(const std::string& text, int decimals, double number)
{
    double value = 0.0;
    if (!fixed_point(text, decimals, value)) return false;
    if (decimals == 2) return value == number;
    return std::fabs(value - number) <= 0.5e-5 * (1.0 + 1e-9) + std::fabs(number) * 1e-15;
}

void scy_check(const std::string& scy, const TGAFILEHEADER& elevation, const TGAFILEHEADER& texture)
{
    const double tw = texture.width;
    const double th = texture.height;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < scy.size()) {
        const std::size_t end = scy.find("\r\n", start);
        if (end == std::string::npos) fuzz_fail("SCY text ends without CR LF");
        lines.push_back(scy.substr(start, end - start));
        start = end + 2;
    }
    const std::size_t keyed = sizeof SCY_LINES / sizeof SCY_LINES[0];
    if (lines.size() != keyed + 1 || lines[0] != "[Param]") fuzz_fail("SCY lines");
    for (std::size_t k = 0; k < keyed; ++k) {
        const std::string& line = lines[k + 1];
        if (line.find_first_of("\r\n") != std::string::npos) fuzz_fail("SCY line end inside a line");
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || line.substr(0, equals) != SCY_LINES[k].key) fuzz_fail("SCY key");
        const std::string value = line.substr(equals + 1);
        bool right = false;
        switch (SCY_LINES[k].value) {
        case FIXED: right = value == SCY_LINES[k].text; break;
        case OBSERVER_X: right = value_stands_for(value, 2, tw / 2.0); break;
        case OBSERVER_Y: right = value_stands_for(value, 2, -th / 2.0); break;
        case OBSERVER_Z: right = value_stands_for(value, 2, th / 2.0); break;
        case SCALE_X: right = value_stands_for(value, 5, tw / elevation.width); break;
        case SCALE_Y: right = value_stands_for(value, 5, th / elevation.height); break;
        case SCALE_Z: right = value == (texture.height == 1200 ? "0.011" : "0.033"); break;
        }
        if (!right) fuzz_fail(SCY_LINES[k].key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const FuzzPieces files = fuzz_split(data, size, 2);
    const std::string elevation_path = fuzz_input_file_tagged("mkscene-elevation", files.first, files.first_size);
    const std::string texture_path = fuzz_input_file_tagged("mkscene-texture", files.second, files.second_size);
    const std::string scy_path = fuzz_scratch_path("mkscene-scy");
    std::remove(scy_path.c_str());
    const int code = fuzz_main_run(mkscene_main, {"mkscene", elevation_path, texture_path, scy_path});
    std::string scy;
    const bool written = fuzz_file_read(scy_path, scy);

    TGAFILEHEADER elevation;
    TGAFILEHEADER texture;
    int expected_code = MKSCENE_OK;
    if (!header_of(files.first, files.first_size, elevation)) {
        expected_code = MKSCENE_ELEVATION_UNREADABLE;
    } else if (!header_of(files.second, files.second_size, texture)) {
        expected_code = MKSCENE_TEXTURE_UNREADABLE;
    } else if (elevation.width == 0 || elevation.height == 0) {
        expected_code = MKSCENE_ELEVATION_EMPTY;
    }
    if (code != expected_code) fuzz_fail("exit code");
    if (code != MKSCENE_OK) {
        if (written) fuzz_fail("a failed run wrote");
        return 0;
    }
    if (!written) fuzz_fail("no SCY file");
    scy_check(scy, elevation, texture);
    return 0;
}
