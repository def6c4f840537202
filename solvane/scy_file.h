// scy_file.h -- the SCY scenery file as the renderer reads it, and the
// output name pattern.
//
// The file: a "[Param]" head, then key=value lines (CR LF or LF) in any
// order; blank lines and lines beginning with ";" are skipped, and so are
// the lines of any other section.  Keys are matched without regard to
// letter case.  A missing key takes the value mkscene writes (the observer
// and the X and Y scales are computed from the raster sizes as mkscene
// computes them, scy_defaults_compute); an unknown key is named in a
// warning and ignored.
//
// The pattern: literal text, at most one "%d" (with an optional 0 flag and
// a width, "%03d") for the file number, and "%%" for a percent sign.
#ifndef SOLVANE_SCY_FILE_H
#define SOLVANE_SCY_FILE_H

#include <cstdint>
#include <string>

// The keys, in the order mkscene writes them.
enum ScyKeyId {
    BEOB_X_A, BEOB_Y_A, BEOB_Z_A, RICHTUNG_A, NEIGUNG_A, BRENN_A, VERKANTEN_A,
    BEOB_X_E, BEOB_Y_E, BEOB_Z_E, RICHTUNG_E, NEIGUNG_E, BRENN_E, VERKANTEN_E,
    BILDANZAHL, OFFSET, STARTBILD_NR, ENDBILD_NR,
    LICHT_X, LICHT_Y, LICHT_Z, NEBEL_A, NEBEL_E, TRAEGHEIT,
    AUSGABE_TGA, AUSGABE_YUV, AUS_DATEINAME,
    T_DATEI_VERWENDEN, T_DATEINAME, H_DATEINAME,
    H_DATEI_SKALA_X, H_DATEI_SKALA_Y, H_DATEI_SKALA_ZA, H_DATEI_SKALA_ZE,
    M_DATEI_VERWENDEN, MASKEN_DATEINAME,
    AUS_BREITE, AUS_HOEHE, AUS_AUFL_X, AUS_AUFL_Y,
    HINTERGRUND_VERWENDEN, GENAU_RECHNEN, HINTERGRUND,
    RUNDFLUG, HOEHE_UEBER_BODEN, VERKANTEN_FAKTOR, VORAUSSICHT, RECORDER,
    SCY_KEY_COUNT
};

enum ScyKeyKind {
    SCY_NUMBER,   // a decimal number
    SCY_INTEGER,  // a whole number
    SCY_TEXT      // a file name or pattern, as it stands
};

// One key: its name in the file, its kind, the value mkscene writes (null
// for the values it computes from the raster sizes), and whether this
// renderer carries it out (the flight controller's keys it does not).
struct ScyKey {
    const char* name;
    ScyKeyKind kind;
    const char* usual;
    bool carried_out;
};
extern const ScyKey SCY_KEYS[SCY_KEY_COUNT];

struct ScyValue {
    bool given = false;  // the file holds the key
    int line = 0;        // its line
    double number = 0.0; // for SCY_NUMBER and SCY_INTEGER
    std::string text;    // as it stands (trimmed)
};

struct SceneFile {
    std::string path;    // as named on the command line
    std::string folder;  // the folder the file's names are relative to ("" for the current one)
    ScyValue values[SCY_KEY_COUNT];
};

// The SCY line reader's buffer: longer lines are refused.
constexpr int SCY_LINE_SIZE = 4096;

// Reads the file; 1, or 0 after the message.  unreadable is set when the
// file cannot be opened or read at all (else the file is malformed).
// Warnings (unknown keys, keys given twice, controller keys not carried
// out) go to standard error.
int scy_read(const char* path, SceneFile& scene, int& unreadable);

// The values mkscene computes from the raster sizes, for the keys the file
// does not hold: the observer at (TW / 2, -TH / 2, TH / 2) to two decimals,
// the scales TW / EW and TH / EH to five, and the Z scale 0.011 for a
// texture 1200 high, else 0.033.
void scy_defaults_compute(SceneFile& scene, std::int32_t elevation_width, std::int32_t elevation_height,
                          std::int32_t texture_width, std::int32_t texture_height);

// A name of the file (TDateiname, HDateiname) as a path: relative names
// are taken from the file's folder.
std::string scy_path(const SceneFile& scene, const std::string& name);

struct OutputPattern {
    std::string before;     // the text before the number, "%%" made "%"
    std::string after;      // the text after it
    bool numbered = false;  // the pattern holds a %d
    bool zero_pad = false;  // %0Nd
    int width = 0;          // N
};

// The widest %Nd the pattern takes.
constexpr int PATTERN_WIDTH_LIMIT = 64;

// Takes a pattern apart; 0 with problem set to what is wrong (a conversion
// other than %d and %%, a second %d, a width above PATTERN_WIDTH_LIMIT).
int pattern_parse(const std::string& text, OutputPattern& pattern, std::string& problem);
// The file name of number, as printf's "%d" (with its flag and width)
// would write it.
std::string pattern_expand(const OutputPattern& pattern, std::int64_t number);
// 0 with problem set when a name is absolute (a root, a drive) or holds a
// ".." part (folders separated by / or \), else 1.
int name_inside(const std::string& name, std::string& problem);

#endif
