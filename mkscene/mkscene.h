// mkscene.h -- the scenery file writer: what its tests need.
//
//   mkscene elevation.tga texture.tga scene.scy
//
// Reads the headers of the two rasters and writes the SCY scenery
// parameter file for the renderer: their sizes set the observer, the scales
// and the picture; the file always names the rasters texture.tga and
// elevation.tga, the job's names, whatever the command line calls them.
#ifndef MKSCENE_MKSCENE_H
#define MKSCENE_MKSCENE_H

#include <cstdio>

// Exit codes, in the order the checks run.
enum MkSceneExit {
    MKSCENE_OK = 0,                 // SCY file written
    MKSCENE_USAGE = 10,             // not exactly three arguments
    MKSCENE_ELEVATION_UNREADABLE = 3,  // elevation file header cannot be read
    MKSCENE_TEXTURE_UNREADABLE = 2,    // texture file header cannot be read
    MKSCENE_ELEVATION_EMPTY = 4,    // elevation raster of width or height 0
    MKSCENE_SCY_OPEN = 1,           // SCY file cannot be opened
    MKSCENE_WRITE_ERROR = 5         // writing or closing the SCY file failed
};

// The texture height whose scenery gets the fine Z scale.
constexpr unsigned SCY_FINE_Z_TEXTURE_HEIGHT = 1200;

// Writes the 49 lines of the SCY file for an elevation raster of
// elevation_width x elevation_height and a texture of texture_width x
// texture_height; the elevation sizes must not be 0.
void write_scy_file(std::FILE* stream, unsigned elevation_width, unsigned elevation_height,
                    unsigned texture_width, unsigned texture_height);

int mkscene_main(int argc, char** argv);

#endif
