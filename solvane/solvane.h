// solvane.h -- the landscape renderer: what its tests need.
//
//   solvane [OPTION]... SCENE.SCY [-final]
//
// Reads the SCY scenery file, the elevation raster and the texture it
// names, and renders the frames of its flight into 24-bit TGA pictures
// (and PNG pictures with --png).  The files are:
//
//   scy_file.cpp   the SCY reader and the output name pattern
//   render.cpp     the height field, the camera, the rays, the picture
//   png_write.cpp  PNG pictures through libpng (png_none.cpp without it)
//   solvane.cpp    the command line, the checks, the frames and the outputs
#ifndef SOLVANE_SOLVANE_H
#define SOLVANE_SOLVANE_H

#include "raster.h"

#include <string>

// Exit codes, in the order the checks run.
enum SolvaneExit {
    SOLVANE_OK = 0,                 // every frame written; also --help, --version
    SOLVANE_USAGE = 10,             // wrong command line
    SOLVANE_COMMAND = 11,           // a renderer command other than -final
    SOLVANE_NO_PNG = 12,            // --png in a build without a PNG library
    SOLVANE_SCY_UNREADABLE = 1,     // the SCY file cannot be opened or read
    SOLVANE_SCY_MALFORMED = 2,      // no head, a line not key=value, a value not a number
    SOLVANE_VALUE = 3,              // a value outside its range, or no output format
    SOLVANE_PATTERN = 4,            // the output name pattern is refused
    SOLVANE_ELEVATION = 5,          // the elevation raster cannot be read
    SOLVANE_TEXTURE = 6,            // the texture raster cannot be read
    SOLVANE_MEMORY = 7,             // no memory for the pyramid or the picture
    SOLVANE_OUTPUT_OPEN = 8,        // a picture file cannot be created
    SOLVANE_OUTPUT_WRITE = 9        // writing or closing a picture file failed
};

// The largest AusBreite and AusHoehe.
constexpr int PICTURE_SIZE_LIMIT = 16384;

// 1 when the build writes PNG pictures.
int png_available();
// Writes the picture (stored rows bottom first, blue, green, red) as an
// 8-bit RGB PNG file to an open stream; 0 after a message otherwise.
int png_write(const RasterImage& picture, std::FILE* stream);

// The PNG name beside a TGA name: its ".tga" (any letter case) made
// ".png", else ".png" added.
std::string png_name(const std::string& tga_name);

int solvane_main(int argc, char** argv);

#endif
