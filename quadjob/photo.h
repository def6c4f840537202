// photo.h -- the photo through GDAL: its georeferencing, whether it covers
// the DEM's area, and its GIF in the DEM's coordinate system.
#ifndef QUADJOB_PHOTO_H
#define QUADJOB_PHOTO_H

#include "quadjob.h"

#include <memory>
#include <string>
#include <vector>

// An open GDAL dataset, closed on every way out.
struct PhotoCloser {
    void operator()(void* dataset) const;
};
using PhotoPtr = std::unique_ptr<void, PhotoCloser>;

struct Photo {
    std::string path;
    std::string srs_override;  // --photo-srs, empty: the photo's own
    PhotoPtr dataset;
    int width = 0, height = 0;
};

// The GIF's pixels: one palette index per pixel, rows from the top.
struct GifImage {
    int width = 0, height = 0;
    std::vector<unsigned char> indices;
    std::vector<unsigned char> palette;  // r, g, b per colour
};

// Opens the photo and tests that it is georeferenced: 1, or 0 after the
// message.
int photo_open(Photo& photo);
// The photo's pixel and line positions of ground points of the area.
int photo_positions(const Photo& photo, const DemArea& area, std::vector<Point>& points);
// 1 when the photo covers the area the four points enclose; 0 after saying
// by how much it falls short.
int photo_covers(const Photo& photo, const DemArea& area);
// The photo resampled onto the grid and quantised to at most 256 colours.
int photo_gif_make(const Photo& photo, const DemArea& area, const GifGrid& grid, GifImage& gif);
// Writes the GIF through output_open: 1, or 0 after the message.
int gif_write(const std::string& path, const GifImage& gif);

#endif
