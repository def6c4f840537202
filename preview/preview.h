// preview.h -- the scenery preview: what its tests need.
//
//   preview [--width N] elevation.tga [texture.tga] output.png
//
// Draws an elevation raster as shaded relief coloured by elevation, with a
// legend of its lowest and highest elevation, into one PNG picture.  With a
// texture raster, the texture follows to the right, and then the texture
// shaded by the relief, so that a texture out of line with the terrain
// shows at a glance.  Void cells are drawn in a colour of their own.
//
// Layout of the picture, panels PANEL_GAP pixels apart, each N pixels wide
// and as high as the elevation raster's proportions make it:
//
//   +-----------+   +-----------+   +-----------+
//   |  relief   |   |  texture  |   |  overlay  |
//   +-----------+   +-----------+   +-----------+
//   [legend: colour bar, lowest and highest elevation, void swatch]
#ifndef PREVIEW_PREVIEW_H
#define PREVIEW_PREVIEW_H

#include "raster.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Exit codes, in the order the checks run.
enum PreviewExit {
    PREVIEW_OK = 0,              // picture written (also after --help, --version)
    PREVIEW_ELEVATION_READ = 1,  // the elevation raster cannot be read
    PREVIEW_TEXTURE_READ = 2,    // the texture raster cannot be read
    PREVIEW_TOO_LARGE = 3,       // the picture would be too large, or no memory for it
    PREVIEW_OUTPUT_OPEN = 4,     // the output's temporary file cannot be created
    PREVIEW_WRITE = 5,           // writing the PNG failed, or it cannot take the output's name
    PREVIEW_USAGE = 10           // wrong arguments: count, unknown option, bad width
};

// The command line, parsed.
struct PreviewOptions {
    int width = 0;  // panel width; 0: the elevation raster's, at most DEFAULT_WIDTH_LIMIT
    std::string elevation_path;
    std::string texture_path;  // empty: no texture
    std::string output_path;
    bool help = false;
    bool version = false;
};

// The widest default panel, and the largest width --width takes.
constexpr int DEFAULT_WIDTH_LIMIT = 800;
constexpr int WIDTH_LIMIT = 16384;
constexpr int PANEL_GAP = 8;
constexpr int LEGEND_HEIGHT = 34;

// An RGB colour.
struct Color {
    unsigned char r, g, b;
};

// The colour of void cells: in no colour ramp, and never shaded.
constexpr Color VOID_COLOR = {255, 0, 255};

// One panel's worth of elevations: rows top first, VOID_CELL where every
// cell behind a panel pixel is void.
struct ElevationPanel {
    int width = 0;
    int height = 0;
    std::vector<double> z;
};
constexpr double VOID_CELL = -1e300;

// The lowest and highest elevation of the raster's non-void cells; empty
// when every cell is void.
struct ElevationRange {
    bool empty = true;
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
};

// 1 and options filled, or 0 after printing what is wrong.
int arguments_parse(int argc, const char* const* argv, PreviewOptions& options);
// The colour of elevation fraction t (0 lowest, 1 highest; clamped).
Color elevation_color(double t);
// The brightness of the ground under light from the north-west, 45 degrees
// high: 0 (turned away) to 1 (facing it); flat ground gives about 0.71.
// dz_east and dz_north are the rises per unit of ground distance.
double hillshade(double dz_east, double dz_north);
// The elevations behind each pixel of a panel of the given size: the mean
// of the non-void cells of the raster under it.
ElevationPanel elevation_panel(const RasterView& elevation, int width, int height);
// The lowest and highest elevation, and whether any cell is void.
ElevationRange elevation_range(const RasterView& elevation, bool& has_void);
// The text of a legend label: the elevation and " m".
std::string elevation_label(std::int32_t elevation);

// The picture size below which one thread compresses the PNG.
constexpr std::int64_t PNG_SMALL_BYTES = 1 << 20;

int preview_main(int argc, char** argv);

#endif
