// scy_file.cpp -- reads the SCY scenery file; the output name pattern.
#include "scy_file.h"

#include "platform.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// A row's index is the key's id: key_find returns it, scene.values is indexed with it, and
// scy_defaults_compute addresses rows through constants such as BEOB_X_A, so rows and constants
// must keep the same order. A null third column marks a value that depends on the raster sizes and
// waits for scy_defaults_compute. A false last column marks a key that is read and checked but has
// no effect beyond a warning, and such a row needs a usual value because controller_check compares
// with it.
const ScyKey SCY_KEYS[SCY_KEY_COUNT] = {
    {"BeobXA", SCY_NUMBER, nullptr, true},
    {"BeobYA", SCY_NUMBER, nullptr, true},
    {"BeobZA", SCY_NUMBER, nullptr, true},
    {"RichtungA", SCY_NUMBER, "0.0", true},
    {"NeigungA", SCY_NUMBER, "-32", true},
    {"BrennA", SCY_NUMBER, "500.0", true},
    {"VerkantenA", SCY_NUMBER, "0.0", true},
    {"BeobXE", SCY_NUMBER, nullptr, true},
    {"BeobYE", SCY_NUMBER, nullptr, true},
    {"BeobZE", SCY_NUMBER, nullptr, true},
    {"RichtungE", SCY_NUMBER, "0.0", true},
    {"NeigungE", SCY_NUMBER, "-32", true},
    {"BrennE", SCY_NUMBER, "500.0", true},
    {"VerkantenE", SCY_NUMBER, "0.0", true},
    {"Bildanzahl", SCY_INTEGER, "1", true},
    {"Offset", SCY_INTEGER, "0", true},
    {"StartbildNr", SCY_INTEGER, "0", true},
    {"EndbildNr", SCY_INTEGER, "0", true},
    {"LichtX", SCY_NUMBER, "-1.0", true},
    {"LichtY", SCY_NUMBER, "1.0", true},
    {"LichtZ", SCY_NUMBER, "-2.0", true},
    {"NebelA", SCY_NUMBER, "10000.0", true},
    {"NebelE", SCY_NUMBER, "10000.0", true},
    {"Traegheit", SCY_NUMBER, "0.0", false},
    {"AusgabeTGA", SCY_INTEGER, "1", true},
    {"AusgabeYUV", SCY_INTEGER, "0", true},
    {"AusDateiname", SCY_TEXT, "image%03d.tga", true},
    {"TDateiVerwenden", SCY_INTEGER, "1", true},
    {"TDateiname", SCY_TEXT, "texture.tga", true},
    {"HDateiname", SCY_TEXT, "elevation.tga", true},
    {"HDateiSkalaX", SCY_NUMBER, nullptr, true},
    {"HDateiSkalaY", SCY_NUMBER, nullptr, true},
    {"HDateiSkalaZA", SCY_NUMBER, nullptr, true},
    {"HDateiSkalaZE", SCY_NUMBER, nullptr, true},
    {"MDateiVerwenden", SCY_INTEGER, "0", false},
    {"MaskenDateiName", SCY_TEXT, "", false},
    {"AusBreite", SCY_INTEGER, "640", true},
    {"AusHoehe", SCY_INTEGER, "480", true},
    {"AusAuflX", SCY_INTEGER, "64", false},
    {"AusAuflY", SCY_INTEGER, "64", false},
    {"HintergrundVerwenden", SCY_INTEGER, "0", false},
    {"GenauRechnen", SCY_INTEGER, "1", true},
    {"Hintergrund", SCY_INTEGER, "0", false},
    {"Rundflug", SCY_INTEGER, "0", false},
    {"HoeheUeberBoden", SCY_NUMBER, "50.0", false},
    {"VerkantenFaktor", SCY_NUMBER, "5.0", false},
    {"Voraussicht", SCY_NUMBER, "50.0", false},
    {"Recorder", SCY_INTEGER, "0", false},
};

namespace {

const char HEAD[] = "[Param]";
// The texture height whose scenery gets the fine Z scale, as mkscene has it.
constexpr std::int32_t FINE_Z_TEXTURE_HEIGHT = 1200;
// Kept as text because the scene stores both the text and the number read from it.
const char* const Z_SCALE_FINE = "0.011";
const char* const Z_SCALE_COARSE = "0.033";

// Folds the ASCII letters A to Z only, so the locale plays no part and other bytes must match
// exactly. The lengths are compared first, which lets the loop index both strings.
bool same_letters(const std::string& a, const char* b)
{
    const std::size_t length = std::strlen(b);
    if (a.size() != length) return false;
    for (std::size_t k = 0; k < length; ++k) {
        unsigned char x = static_cast<unsigned char>(a[k]);
        unsigned char y = static_cast<unsigned char>(b[k]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string trimmed(const std::string& text)
{
    // For a text of spaces only, first runs up to end, the second loop has nothing to do and the
    // result is empty.
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && text_is_space(static_cast<unsigned char>(text[first]))) ++first;
    while (end > first && text_is_space(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(first, end - first);
}

// A value as a message shows it: control bytes become '?'.
std::string shown(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The byte is compared as unsigned: where char is signed, bytes from 0x80 on would be
        // negative and turn into '?', spoiling UTF-8 names.
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return out;
}

// The whole text as a number: 1 and value, or 0.  Infinities and NaN are
// no numbers; a whole number has digits only, after an optional sign.
int number_parse(const std::string& text, ScyKeyKind kind, double& value)
{
    if (text.empty()) return 0;
    // On failure value is left untouched, so a caller sees either the old number or a complete new
    // one.
    const char* cursor = text.c_str();
    if (kind == SCY_INTEGER) {
        // Steps over one sign at most. A lone "-" leaves digits at the terminator, which is no
        // digit and is refused.
        const char* digits = cursor + (*cursor == '+' || *cursor == '-');
        if (!text_is_digit(static_cast<unsigned char>(*digits))) return 0;
        // Checks up to the terminator, so "12x" and "1.5" fail here; after text_scan_long nothing
        // looks at what may be left over.
        for (const char* p = digits; *p; ++p) {
            if (!text_is_digit(static_cast<unsigned char>(*p))) return 0;
        }
        std::int32_t whole = 0;
        if (!text_scan_long(cursor, whole)) return 0;
        value = whole;
        return 1;
    }
    double number = 0.0;
    // The scan moves cursor past what it read, so anything but the terminator there means trailing
    // characters, as in "1.5x".
    if (!text_scan_double(cursor, number) || *cursor != '\0' || !std::isfinite(number)) return 0;
    value = number;
    return 1;
}

// Letter case does not matter: "beobxa" finds row 0. An unknown name gives -1.
int key_find(const std::string& name)
{
    for (int k = 0; k < SCY_KEY_COUNT; ++k) {
        if (same_letters(name, SCY_KEYS[k].name)) return k;
    }
    return -1;
}

// The value of a key the file does not hold, as mkscene writes it.
void usual_value_set(ScyValue& value, const ScyKey& key)
{
    // key.usual must not be null, which scy_read tests before the call. The given flag stays
    // false, so later steps can still tell a filled-in value from one in the file.
    value.text = key.usual;
    if (key.kind != SCY_TEXT) number_parse(value.text, key.kind, value.number);
}

// A controller key that holds another value than mkscene's is named once.
void controller_check(const SceneFile& scene)
{
    for (int k = 0; k < SCY_KEY_COUNT; ++k) {
        const ScyKey& key = SCY_KEYS[k];
        const ScyValue& value = scene.values[k];
        if (key.carried_out || !value.given) continue;
        double usual = 0.0;
        // Numbers are compared as numbers, so HoeheUeberBoden=50 equals the usual "50.0" and gives
        // no warning; texts must match byte for byte.
        const bool same = key.kind == SCY_TEXT ? value.text == key.usual
                                               : number_parse(key.usual, key.kind, usual) && usual == value.number;
        if (same) continue;
        std::fprintf(stderr, "solvane: %s:%d: warning: %s=%s is not carried out; the picture is made as with %s=%s\n",
                     scene.path.c_str(), value.line, key.name, shown(value.text).c_str(), key.name, key.usual);
    }
}

}  // namespace

// Returns 1 with the scene filled, or 0 after a message on stderr. On 0, unreadable tells the two
// failures apart: 1 when the file could not be opened or read, 0 when its content was refused.
// Sizes are not known here, so keys without a usual value stay unset until scy_defaults_compute.
int scy_read(const char* path, SceneFile& scene, int& unreadable)
{
    unreadable = 0;
    scene = SceneFile();
    scene.path = path;
    // Empty for a bare file name, which scy_path takes as leaving names unchanged.
    scene.folder = std::filesystem::path(path).parent_path().string();
    // Tested first because some platforms open a folder for reading without complaint and fail
    // only at the first read.
    if (file_is_directory(path)) {
        std::fprintf(stderr, "solvane: cannot read \"%s\": it is a folder\n", path);
        unreadable = 1;
        return 0;
    }
    // Cleared so that a failure which sets no errno is reported as ENOENT and not with a stale
    // code.
    errno = 0;
    FilePtr file = file_open(path, "r");
    if (!file) {
        std::fprintf(stderr, "solvane: cannot read \"%s\": %s\n", path, std::strerror(errno ? errno : ENOENT));
        unreadable = 1;
        return 0;
    }

    char buffer[SCY_LINE_SIZE];
    int line = 0;
    bool head_seen = false;
    bool in_param = false;
    while (std::fgets(buffer, sizeof buffer, file.get())) {
        ++line;
        std::size_t length = std::strlen(buffer);
        // fgets stores at most SCY_LINE_SIZE - 1 characters, newline included. A full buffer
        // without a newline therefore means the line goes on, and its rest would be taken for a
        // new line.
        if (length == sizeof buffer - 1 && buffer[length - 1] != '\n' && !std::feof(file.get())) {
            std::fprintf(stderr, "solvane: %s:%d: the line is longer than %d characters\n", path, line,
                         SCY_LINE_SIZE - 2);
            return 0;
        }
        std::string text = trimmed(std::string(buffer, length));
        // A byte-order mark before the head, as editors of the platform write it.
        if (line == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = trimmed(text.substr(3));
        // Comes before the head test, so blank lines and ';' comments may stand above the head.
        if (text.empty() || text[0] == ';') continue;
        if (!head_seen) {
            if (!same_letters(text, HEAD)) {
                std::fprintf(stderr, "solvane: %s:%d: the file does not begin with \"%s\"\n", path, line, HEAD);
                return 0;
            }
            head_seen = true;
            in_param = true;
            continue;
        }
        if (text[0] == '[') {
            // A later [Param] line switches reading on again, so the section may be split around
            // others.
            in_param = same_letters(text, HEAD);
            if (!in_param) {
                std::fprintf(stderr, "solvane: %s:%d: warning: section %s ignored\n", path, line,
                             shown(text).c_str());
            }
            continue;
        }
        // Lines of other sections are passed over before any check; one without '=' is no error
        // there.
        if (!in_param) continue;
        // The first '=' divides the line and later ones belong to the value:
        // "AusDateiname=a=b.tga" gives "a=b.tga".
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "solvane: %s:%d: not a line of the form key=value\n", path, line);
            return 0;
        }
        const std::string name = trimmed(text.substr(0, equals));
        const std::string value_text = trimmed(text.substr(equals + 1));
        const int id = key_find(name);
        if (id < 0) {
            std::fprintf(stderr, "solvane: %s:%d: warning: unknown key \"%s\" ignored\n", path, line,
                         shown(name).c_str());
            continue;
        }
        const ScyKey& key = SCY_KEYS[id];
        ScyValue& value = scene.values[id];
        // Must run before the assignments below, since the message takes the earlier line number
        // from value.line.
        if (value.given) {
            std::fprintf(stderr, "solvane: %s:%d: warning: %s given again (first on line %d); this line holds\n",
                         path, line, key.name, value.line);
        }
        value.given = true;
        value.line = line;
        value.text = value_text;
        // An empty value is refused for a number but kept for a text, where it counts as given.
        if (key.kind != SCY_TEXT && !number_parse(value_text, key.kind, value.number)) {
            std::fprintf(stderr, "solvane: %s:%d: the value of %s is not %s: \"%s\"\n", path, line, key.name,
                         key.kind == SCY_INTEGER ? "a whole number" : "a number", shown(value_text).c_str());
            return 0;
        }
    }
    // fgets returns null both at the end and on a read error. This test precedes the head test so
    // that a failed read is not reported as a missing head.
    if (std::ferror(file.get())) {
        std::fprintf(stderr, "solvane: cannot read \"%s\"\n", path);
        unreadable = 1;
        return 0;
    }
    if (!head_seen) {
        std::fprintf(stderr, "solvane: %s: the file does not begin with \"%s\"\n", path, HEAD);
        return 0;
    }
    // Runs after the whole file is read, so usual values never hide a given one.
    for (int k = 0; k < SCY_KEY_COUNT; ++k) {
        if (!scene.values[k].given && SCY_KEYS[k].usual) usual_value_set(scene.values[k], SCY_KEYS[k]);
    }
    controller_check(scene);
    return 1;
}

// Fills only the ten keys whose usual value is null in SCY_KEYS. The elevation sizes are divisors
// and must be above zero. A 1024 x 1200 texture puts the camera at "512.00", "-600.00", "600.00":
// midway along X, half the texture's height south of its south edge and equally high.
void scy_defaults_compute(SceneFile& scene, std::int32_t elevation_width, std::int32_t elevation_height,
                          std::int32_t texture_width, std::int32_t texture_height)
{
    const double tw = texture_width;
    const double th = texture_height;
    char text[64];
    // The number is read back from the rounded text: 1000 texture columns over 300 samples give
    // "3.33333", and the scale used is 3.33333 rather than the full quotient.
    auto computed = [&](int id, const char* format, double number) {
        ScyValue& value = scene.values[id];
        if (value.given) return;
        // The value as mkscene writes it, and so as a full file holds it.
        std::snprintf(text, sizeof text, format, number);
        value.text = text;
        value.number = text_to_double(text);
    };
    computed(BEOB_X_A, "%0.2f", tw / 2.0);
    computed(BEOB_Y_A, "%0.2f", -th / 2.0);
    computed(BEOB_Z_A, "%0.2f", th / 2.0);
    computed(BEOB_X_E, "%0.2f", tw / 2.0);
    computed(BEOB_Y_E, "%0.2f", -th / 2.0);
    computed(BEOB_Z_E, "%0.2f", th / 2.0);
    computed(H_DATEI_SKALA_X, "%0.5f", tw / static_cast<double>(elevation_width));
    computed(H_DATEI_SKALA_Y, "%0.5f", th / static_cast<double>(elevation_height));
    // Only a height of exactly 1200 selects 0.011; 1199 or 2400 gives 0.033. Both the start and
    // the end scale receive it, unless given.
    const char* z_scale = texture_height == FINE_Z_TEXTURE_HEIGHT ? Z_SCALE_FINE : Z_SCALE_COARSE;
    for (int id : {H_DATEI_SKALA_ZA, H_DATEI_SKALA_ZE}) {
        ScyValue& value = scene.values[id];
        if (value.given) continue;
        value.text = z_scale;
        value.number = text_to_double(z_scale);
    }
}

// Relative names count from the scenery file's folder, not from the working directory:
// "texture.tga" beside "fly/a.scy" becomes "fly/texture.tga".
std::string scy_path(const SceneFile& scene, const std::string& name)
{
    const std::filesystem::path path(name);
    // On Windows "C:x.tga" and "\x.tga" are not absolute for std::filesystem, so the root tests
    // are needed to leave them unchanged too.
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory() || scene.folder.empty()) return name;
    return (std::filesystem::path(scene.folder) / path).string();
}

// Splits the text around its one %d: "image%03d.tga" gives before "image", zero padding, width 3
// and after ".tga". Without %d the pattern is valid but not numbered. Work goes into parsed, so
// pattern stays untouched on failure.
int pattern_parse(const std::string& text, OutputPattern& pattern, std::string& problem)
{
    OutputPattern parsed;
    std::string* part = &parsed.before;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '%') {
            part->push_back(text[k]);
            continue;
        }
        if (k + 1 < text.size() && text[k + 1] == '%') {
            part->push_back('%');
            ++k;
            continue;
        }
        std::size_t at = k + 1;
        bool zero = false;
        if (at < text.size() && text[at] == '0') {
            zero = true;
            ++at;
        }
        int width = 0;
        while (at < text.size() && text_is_digit(static_cast<unsigned char>(text[at]))) {
            width = width * 10 + (text[at] - '0');
            // Tested after each digit, so a long run of digits stops here and does not grow width
            // further.
            if (width > PATTERN_WIDTH_LIMIT) {
                problem = "asks for a number wider than " + std::to_string(PATTERN_WIDTH_LIMIT) + " characters";
                return 0;
            }
            ++at;
        }
        // Also catches a '%' at the end of the text and flags such as "%-3d".
        if (at >= text.size() || text[at] != 'd') {
            problem = "holds a conversion other than %d and %%";
            return 0;
        }
        if (parsed.numbered) {
            problem = "holds more than one %d";
            return 0;
        }
        parsed.numbered = true;
        parsed.zero_pad = zero;
        parsed.width = width;
        // Literal characters from here on go behind the number.
        part = &parsed.after;
        // Leaves k on the 'd'; the loop's own step then moves past it.
        k = at;
    }
    pattern = parsed;
    return 1;
}

// Pads as printf does. With "%03d", 7 gives "007" and -7 gives "-07"; with "%3d", 7 gives two
// spaces and "7". A number wider than the field is written in full.
std::string pattern_expand(const OutputPattern& pattern, std::int64_t number)
{
    if (!pattern.numbered) return pattern.before;
    const bool negative = number < 0;
    std::string digits = std::to_string(number);
    // The sign is cut from the text instead of negating the number, which would overflow for the
    // lowest int64 value. Zeros can then go between sign and digits.
    if (negative) digits.erase(0, 1);
    const std::size_t sign = negative ? 1 : 0;
    std::string field;
    // Compared before subtracting, because the sizes are unsigned and a negative difference would
    // wrap to a huge count.
    if (pattern.zero_pad && digits.size() + sign < static_cast<std::size_t>(pattern.width)) {
        digits.insert(0, pattern.width - sign - digits.size(), '0');
    }
    field = (negative ? "-" : "") + digits;
    if (field.size() < static_cast<std::size_t>(pattern.width)) field.insert(0, pattern.width - field.size(), ' ');
    return pattern.before + field + pattern.after;
}

// Judges the text alone, without looking at the disk. Both slashes separate parts and a drive
// letter counts as absolute on every platform, so a name gets the same answer everywhere. An empty
// name passes.
int name_inside(const std::string& name, std::string& problem)
{
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (!name.empty() && (name[0] == '/' || name[0] == '\\' || drive)) {
        problem = "is an absolute path";
        return 0;
    }
    std::size_t start = 0;
    // Runs one step past the last character so that the final part is tested as well, as in
    // "a/..". Only a part that is exactly ".." is refused; "a..b" and "..." pass.
    for (std::size_t k = 0; k <= name.size(); ++k) {
        if (k < name.size() && name[k] != '/' && name[k] != '\\') continue;
        if (name.compare(start, k - start, "..") == 0 && k - start == 2) {
            problem = "has a \"..\" part";
            return 0;
        }
        start = k + 1;
    }
    return 1;
}
