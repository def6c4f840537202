// render.h -- the renderer's model: the height field, the camera, the rays
// and the picture.
//
// Coordinates are texture pixels: X east along the texture's columns (0 at
// the west edge), Y north along its rows in stored order (0 at the south
// edge), Z up.  Elevation sample (i, j) stands at
//
//   X = (i + 0.5) sx,  Y = (j + 0.5) sy,  Z = elevation sz,
//
// and the surface between four samples is their bilinear patch, a "cell":
//
//   (i, j+1) +-----+ (i+1, j+1)      cell (i, j), 0 <= i < EW - 1,
//            |     |                              0 <= j < EH - 1
//      (i, j)+-----+ (i+1, j)
//
// A cell with a void corner (-1) is a hole.  The scenery is solid from the
// surface down to the base, the lower of 0 and the lowest elevation; where
// a ray enters a cell's solid from outside the footprint or from a hole it
// meets a side wall.
//
// The camera at C looks along w (heading clockwise from north, inclination
// above the horizontal, roll clockwise about w); a point at camera
// coordinates (u right, v up, w ahead) appears at column W/2 + f u / w and
// row H/2 - f v / w, row 0 at the top.
//
// Rays are traced through a pyramid of maxima: level 0 holds the highest
// elevation of each block of 2 x 2 cells, level k of 2^(k+1) x 2^(k+1)
// cells; a ray that passes above a block's maximum skips the block whole.
#ifndef SOLVANE_RENDER_H
#define SOLVANE_RENDER_H

#include "raster.h"

#include <cstdint>
#include <vector>

// The height field and its texture, read-only while frames are rendered.
struct Terrain {
    RasterView elevation;       // EW x EH samples
    RasterView texture;         // TW x TH pixels (when textured)
    bool textured = false;
    std::int32_t cells_x = 0;   // EW - 1
    std::int32_t cells_y = 0;   // EH - 1
    double scale_x = 1.0;       // texture pixels per sample, along X
    double scale_y = 1.0;       // along Y
    std::int32_t lowest = 0;    // lowest elevation that is not void (0 when all are)
    // levels[k]: the maxima of blocks of 2^(k+1) cells a side, row by row;
    // BLOCK_EMPTY where a block holds no cell without a void corner.
    std::vector<std::vector<std::int32_t>> levels;
    std::vector<std::int32_t> level_width;
    std::vector<std::int32_t> level_height;
};
constexpr std::int32_t BLOCK_EMPTY = INT32_MIN;

// One frame's camera.
struct Camera {
    double position[3];
    double right[3];
    double up[3];
    double ahead[3];
    double focal;       // picture pixels
    std::int32_t width;
    std::int32_t height;
};

// Everything a frame is drawn with, besides the terrain and the camera.
struct Lighting {
    double light[3];      // the direction the light travels, unit length
    double z_scale;       // sz of the frame
    double fog_start;     // texture pixels from the camera
    double fog_end;
    bool exact;           // shadows and five rays a pixel
};

// A ray from the camera, or toward the light: origin and unit direction.
struct Ray {
    double origin[3];
    double direction[3];
};

enum HitKind { HIT_NONE, HIT_SURFACE, HIT_WALL, HIT_BOTTOM };

struct Hit {
    HitKind kind = HIT_NONE;
    double distance = 0.0;  // along the ray, texture pixels
    double point[3] = {0.0, 0.0, 0.0};
    double normal[3] = {0.0, 0.0, 1.0};
};

// The terrain over the two rasters: sizes, lowest elevation, and the
// pyramid, built on threads workers.  The texture view is used when
// textured is true.  Throws std::bad_alloc when there is no memory for it.
void terrain_build(Terrain& terrain, const RasterView& elevation, const RasterView* texture, double scale_x,
                   double scale_y, int threads);

// The camera of a frame from the scenery's angles in degrees.
Camera camera_make(const double position[3], double heading, double inclination, double roll, double focal,
                   std::int32_t width, std::int32_t height);
// Where a point appears in the picture (column, row, both continuous; the
// centre of pixel (c, r) is c + 0.5, r + 0.5): 0 when it is not ahead.
int camera_project(const Camera& camera, const double point[3], double& column, double& row);
// The ray through picture position (column, row).
Ray camera_ray(const Camera& camera, double column, double row);

// The first point where the ray enters the solid, no farther than
// max_distance.
Hit ray_trace(const Terrain& terrain, double z_scale, const Ray& ray, double max_distance);

// The background seen along a direction: blue, green, red, 0 to 255.
void sky_color(const double direction[3], double color[3]);

// Draws the frame into picture (its header made for the camera's size;
// stored rows bottom first, blue, green, red) on threads workers; the bytes
// do not depend on the number of threads.
void frame_render(const Terrain& terrain, const Camera& camera, const Lighting& lighting, RasterImage& picture,
                  int threads);

#endif
