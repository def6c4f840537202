// dem_area.cpp -- the DEM as the job will see it: relief's raster and corner
// points, the four points warp pulls onto the elevation raster's corners,
// their ground coordinates, the DEM's coordinate system and the elevation
// limits of the raster the job makes.
//
// warp reads a control point (X, Y) of a raster of height H as column X
// and stored row H - Y (bottom row 0).  So the ground point of a control
// point is (min_x + X * res_x, min_y + (H - Y) * res_y) on relief's grid,
// whatever convention relief counts its corner rows in: the texture follows
// the points the elevation raster is actually pulled from.
#include "quadjob.h"

#include "dem_header.h"
#include "warp.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The DEM's coordinate system from its type A record: a UTM zone (metres)
// or geographic (arc-seconds), on the datum of its horizontal datum code.
int dem_srs(const DemHeader& header, const std::string& name, DemArea& area)
{
    int geographic_code = 0;
    int utm_base = 0;
    switch (header.horizontal_datum) {
    case 0:  // not given: the datum of the older DEMs
    case 1: geographic_code = 4267; utm_base = 26700; break;  // NAD27
    case 2: geographic_code = 4322; utm_base = 32200; break;  // WGS72
    case 3: geographic_code = 4326; utm_base = 32600; break;  // WGS84
    case 4: geographic_code = 4269; utm_base = 26900; break;  // NAD83
    default:
        std::fprintf(stderr, "quadjob: the DEM \"%s\" names a horizontal datum (code %ld) that quadjob does not know.\n",
                     name.c_str(), static_cast<long>(header.horizontal_datum));
        return 0;
    }
    OGRSpatialReference srs;
    if (header.reference_system == 1 && header.ground_unit == 2 && header.zone >= 1 && header.zone <= 60) {
        area.utm = true;
        area.crs_per_ground = 1.0;
        if (srs.importFromEPSG(utm_base + header.zone) != OGRERR_NONE) return 0;
    } else if (header.reference_system == 0 && header.ground_unit == 3) {
        area.utm = false;
        area.crs_per_ground = 1.0 / 3600.0;
        if (srs.importFromEPSG(geographic_code) != OGRERR_NONE) return 0;
    } else {
        std::fprintf(stderr,
                     "quadjob: the DEM \"%s\" is neither UTM in metres nor geographic in arc-seconds "
                     "(reference system %ld, zone %ld, ground unit %ld).\n",
                     name.c_str(), static_cast<long>(header.reference_system), static_cast<long>(header.zone),
                     static_cast<long>(header.ground_unit));
        return 0;
    }
    char* wkt = nullptr;
    if (srs.exportToWkt(&wkt) != OGRERR_NONE) return 0;
    area.srs_wkt = wkt;
    CPLFree(wkt);
    return 1;
}

}  // namespace

Point warp_to_ground(const DemArea& area, Point warp)
{
    return {area.min_x + warp.x * area.res_x, area.min_y + (area.height - warp.y) * area.res_y};
}

std::array<Point, 4> corner_warp_points(bool utm, const CornerPoints& corners, std::int32_t width,
                                        std::int32_t height)
{
    WarpParams params{};
    if (utm) {
        params = {corners.xUL, corners.yUL, corners.xUR, corners.yUR,
                  corners.xLL, corners.yLL, corners.xLR, corners.yLR, width, height};
    }
    TGAFILEHEADER header = raster_make_header(width, height);
    params = default_corners_apply(params, header);
    return {Point{double(params.x_ul), double(params.y_ul)}, Point{double(params.x_ur), double(params.y_ur)},
            Point{double(params.x_ll), double(params.y_ll)}, Point{double(params.x_lr), double(params.y_lr)}};
}

int dem_area_read(const std::string& path, const std::string& shown_name, DemArea& area)
{
    DemHeader header;
    if (!dem_header_read(header, path.c_str(), ExtentTrackers{})) return 0;
    RasterImage raster;
    CornerPoints corners{};
    std::fflush(stdout);
    if (!elevation_grid_build({path}, raster, corners)) return 0;
    std::fflush(stdout);
    if (!dem_srs(header, shown_name, area)) return 0;
    area.width = raster.header.width;
    area.height = raster.header.height;
    if (area.width < 2 || area.height < 2) {
        std::fprintf(stderr, "quadjob: the DEM \"%s\" gives a raster of %ld x %ld cells: too small for a scenery.\n",
                     shown_name.c_str(), static_cast<long>(area.width), static_cast<long>(area.height));
        return 0;
    }
    // The grid's origin and spacing, as relief has them for one file.
    area.min_x = *std::min_element(header.corner_x, header.corner_x + CORNER_COUNT);
    area.min_y = *std::min_element(header.corner_y, header.corner_y + CORNER_COUNT);
    area.res_x = header.resolution[0];
    area.res_y = header.resolution[1];
    area.warp_points = corner_warp_points(area.utm, corners, area.width, area.height);
    for (int i = 0; i < 4; ++i) area.ground[i] = warp_to_ground(area, area.warp_points[i]);

    // The elevations the job's raster holds: warp's resampling of relief's
    // raster through the same points (UTM), or relief's raster itself.
    const RasterImage* made = &raster;
    RasterImage warped;
    if (area.utm) {
        WarpParams params{int32_clamp(std::llround(area.warp_points[0].x)), int32_clamp(std::llround(area.warp_points[0].y)),
                          int32_clamp(std::llround(area.warp_points[1].x)), int32_clamp(std::llround(area.warp_points[1].y)),
                          int32_clamp(std::llround(area.warp_points[2].x)), int32_clamp(std::llround(area.warp_points[2].y)),
                          int32_clamp(std::llround(area.warp_points[3].x)), int32_clamp(std::llround(area.warp_points[3].y)),
                          area.width, area.height};
        Mapping mapping{};
        if (mapping_fit(params, mapping) && raster_create(raster.header, warped)) {
            resample(raster, mapping, warped);
            made = &warped;
        }
    }
    bool any = false;
    for (std::int32_t y = 0; y < made->header.height; ++y) {
        const unsigned char* row = &made->pixels[static_cast<std::size_t>(y) * made->row_stride];
        for (std::int32_t x = 0; x < made->header.width; ++x) {
            const std::int32_t z = elevation_decode(row + 3 * x);
            if (z == ELEVATION_VOID) continue;
            if (!any || z < area.lowest) area.lowest = z;
            if (!any || z > area.highest) area.highest = z;
            any = true;
        }
    }
    if (!any) {
        std::fprintf(stderr, "quadjob: the DEM \"%s\" holds no elevations, only voids.\n", shown_name.c_str());
        return 0;
    }
    if (area.highest == area.lowest) ++area.highest;
    return 1;
}
