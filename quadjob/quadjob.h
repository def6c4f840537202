// quadjob.h -- a scenery job made from the user's own DEM and photo, and the
// check of a job's alignment.
//
//   quadjob [OPTION]... DEM PHOTO JOB_DIR     make the job (--run: and run it)
//   quadjob --check JOB_DIR                   how far the texture lies off the terrain
//
// The job folder holds what scenejob needs: the photo as a north-up GIF in
// the DEM's own coordinate system, a copy of the DEM, the DEM list and the
// rectification record, the settings and the palette.  The rectification
// record holds the GIF positions of the four points that warp pulls onto
// the corners of the elevation raster: relief's corner points under /r
// (UTM DEMs), the raster's own corners otherwise (geographic DEMs).
//
// Files: quadjob.cpp (the command line and the job), dem_area.cpp (the DEM
// through relief's reader, the four points), photo.cpp (the photo through
// GDAL: coverage, reprojection, the GIF), alignment.cpp (the check).
#ifndef QUADJOB_QUADJOB_H
#define QUADJOB_QUADJOB_H

#include "raster.h"
#include "relief.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Exit codes, one per check that can fail.
enum QuadjobExit {
    QUADJOB_OK = 0,               // job made (and run), or aligned within one pixel; --help, --version
    QUADJOB_MISALIGNED = 1,       // --check: the texture lies more than one pixel off the terrain
    QUADJOB_PHOTO_UNREADABLE = 2, // the photo cannot be read, or has no georeferencing
    QUADJOB_NOT_COVERED = 3,      // the photo does not cover the DEM's area
    QUADJOB_DEM_UNREADABLE = 4,   // the chain cannot read the DEM, or its coordinates
    QUADJOB_JOB_DIR = 5,          // JOB_DIR is not empty, or a file in it cannot be written
    QUADJOB_PRODUCTS = 6,         // --check: the job folder's products are missing or unreadable
    QUADJOB_UNCHECKABLE = 7,      // --check: nothing to measure (no photo in the texture, flat terrain)
    QUADJOB_RUN_FAILED = 8,       // --run: the job was made, but scenejob failed
    QUADJOB_USAGE = 10            // wrong arguments
};

// The texture height that tells the job that the DEM is UTM (relief /r).
constexpr std::int32_t UTM_TEXTURE_HEIGHT = 600;
// The texture height of a geographic DEM: as many rows as the photo has
// over the area, within these limits (never 600).
constexpr std::int32_t GEOGRAPHIC_TEXTURE_MIN = 601;
constexpr std::int32_t GEOGRAPHIC_TEXTURE_MAX = 2048;
// The GIF's margin around the four points, in GIF pixels.
constexpr int GIF_MARGIN = 4;
// The largest side of the GIF.
constexpr int GIF_SIDE_LIMIT = 8192;

// Metres of a degree of latitude (and of longitude at the equator), for
// distances said in messages and the width of the area in degrees.
constexpr double METRES_PER_DEGREE = 111320.0;

// The corners in the order of the rectification record.
enum Corner { UPPER_LEFT, UPPER_RIGHT, LOWER_LEFT, LOWER_RIGHT };

// A point in the DEM's ground coordinates (metres, or arc-seconds for a
// geographic DEM) or in a raster's warp coordinates (x the column at the
// pixel's centre, y the rows from the top + 1).
struct Point {
    double x, y;
};

// A DEM as the job will see it.
struct DemArea {
    bool utm = false;             // UTM (relief /r), else geographic
    std::int32_t width = 0;       // relief's raster
    std::int32_t height = 0;
    double min_x = 0, min_y = 0;  // the grid's origin and spacing, as relief has them
    double res_x = 0, res_y = 0;
    std::array<Point, 4> warp_points{};  // warp coordinates of the four points in the raster
    std::array<Point, 4> ground{};       // their ground coordinates
    std::string srs_wkt;                 // the DEM's coordinate system
    double crs_per_ground = 1.0;         // CRS units per ground unit (1/3600 for arc-seconds)
    std::int32_t lowest = 0;             // elevation limits of the elevation raster the job makes
    std::int32_t highest = 0;
};

// The ten numbers of a rectification record.
struct RectRecord {
    std::array<std::int32_t, 8> points{};
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The photo's GIF: its grid in the DEM's coordinate system.
struct GifGrid {
    int width = 0, height = 0;
    double x0 = 0, y0 = 0;   // ground coordinates of the upper-left pixel's outer corner
    double px = 0, py = 0;   // ground size of a pixel
};

// dem_area.cpp
// The ground coordinates of a raster point given in warp's coordinates:
// column X, stored row height - Y.
Point warp_to_ground(const DemArea& area, Point warp);
// The four points warp pulls onto the elevation raster's corners: relief's
// corners under /r, else (and when they are all 0) the raster's own.
std::array<Point, 4> corner_warp_points(bool utm, const CornerPoints& corners, std::int32_t width,
                                        std::int32_t height);
// Reads the DEM at path (plain, already unpacked) with relief's reader.
int dem_area_read(const std::string& path, const std::string& shown_name, DemArea& area);

// photo.cpp
// The record of the four points in a GIF grid, and the texture's size.
RectRecord rect_record_make(const DemArea& area, const GifGrid& grid, std::int32_t texture_width,
                            std::int32_t texture_height);
// The texture's width from its height, keeping the area's proportions on
// the ground.
std::int32_t texture_width_for(const DemArea& area, std::int32_t height);
// The GIF grid around the four points at k GIF pixels per DEM spacing.
GifGrid gif_grid_make(const DemArea& area, int k);
// Whether relief's rectification spreads the rows between the raster's
// upper and lower corners over one row more (a UTM DEM whose profiles all
// run the raster's whole height).
bool rows_one_short(const DemArea& area);

// The palette of the job: one row of colours, low green over brown to white.
std::vector<unsigned char> palette_tga_bytes();

// alignment.cpp
// A plane of doubles, row by row from the top.
struct Plane {
    int width = 0, height = 0;
    std::vector<double> values;
    double& at(int x, int y) { return values[static_cast<std::size_t>(y) * width + x]; }
    double at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};
struct Window {
    const char* name;
    int x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};
struct Shift {
    double x = 0, y = 0;
    double correlation = 0;
    bool at_limit = false;  // the best shift lies at the search's edge
};
// The plane less its mean over the (2 * radius + 1) square around each value.
Plane high_pass(const Plane& plane, int radius);
// The shift of b against a (a(x, y) best matches b(x + dx, y + dy)) within
// a few pixels over the window, refined to a fraction of a pixel.
Shift best_shift(const Plane& a, const Plane& b, const Window& window);
int alignment_check(const std::string& job_dir);

int quadjob_main(int argc, char** argv);

#endif
