// render.cpp -- rays through the height field, and the frame they make.
#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double INFINITE_DISTANCE = std::numeric_limits<double>::infinity();

// A surface point takes its colour times AMBIENT plus DIFFUSE times the
// cosine of the angle between its normal and the light's way back.
constexpr double AMBIENT = 0.35;
constexpr double DIFFUSE = 0.65;
// The colour of the ground without a texture file.
constexpr double PLAIN_COLOR[3] = {180.0, 190.0, 190.0};
// The background: blue, green, red at the horizon and straight up or
// down; fog takes the horizon's colour, so far ground fades into it.
constexpr double HORIZON_COLOR[3] = {235.0, 222.0, 205.0};
constexpr double ZENITH_COLOR[3] = {200.0, 120.0, 70.0};
// A shadow ray starts this far (texture pixels) off the surface along its
// normal, so that it does not meet the point it starts from.
constexpr double SHADOW_OFFSET = 1e-3;
// Rows of the picture one worker takes at a time.
constexpr std::int32_t ROWS_PER_BAND = 4;
// The quadratic term of a cell's crossing below which it counts as a line.
constexpr double QUADRATIC_EPSILON = 1e-12;

double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalize(double v[3])
{
    const double length = std::sqrt(dot(v, v));
    if (length > 0.0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

inline std::int32_t sample_at(const RasterView& elevation, std::int32_t i, std::int32_t j)
{
    return elevation_decode(elevation.pixels + static_cast<std::size_t>(j) * elevation.row_stride +
                            static_cast<std::size_t>(i) * TGA_BYTES_PER_PIXEL);
}

// The four corners of cell (i, j): (i, j), (i+1, j), (i, j+1), (i+1, j+1).
inline bool cell_corners(const RasterView& elevation, std::int32_t i, std::int32_t j, std::int32_t corners[4])
{
    corners[0] = sample_at(elevation, i, j);
    corners[1] = sample_at(elevation, i + 1, j);
    corners[2] = sample_at(elevation, i, j + 1);
    corners[3] = sample_at(elevation, i + 1, j + 1);
    return corners[0] != ELEVATION_VOID && corners[1] != ELEVATION_VOID && corners[2] != ELEVATION_VOID &&
           corners[3] != ELEVATION_VOID;
}

// The cell along one axis that a ray at grid coordinate g, moving by d,
// is in: on a cell boundary, the one it moves into.  Limited to 0 .. n - 1
// (also for coordinates too large for an integer).
inline std::int32_t cell_index(double g, double d, std::int32_t n)
{
    const double cell = d >= 0.0 ? std::floor(g) : std::ceil(g) - 1.0;
    if (!(cell >= 0.0)) return 0;
    if (cell >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::int32_t>(cell);
}

// Narrows [t0, t1] to where o + t d lies in [low, high]; entered is set
// when the lower end moved.  false when nothing is left.
bool slab_clip(double o, double d, double low, double high, double& t0, double& t1, bool& entered)
{
    if (d == 0.0) return o >= low && o <= high;
    double ta = (low - o) / d;
    double tb = (high - o) / d;
    if (ta > tb) std::swap(ta, tb);
    if (ta > t0) {
        t0 = ta;
        entered = true;
    }
    if (tb < t1) t1 = tb;
    return t0 <= t1;
}

// The ray in grid coordinates: cell units along X and Y (sample (i, j) at
// (i, j)), world units along Z; the parameter is the world distance.
struct GridRay {
    double ox, oy, oz;
    double dx, dy, dz;
};

// A hit on the surface of a cell h = a + b u + c v + d u v at (u, v): its
// normal, from the slopes along X and Y.
void surface_hit_set(const Terrain& terrain, double b, double c, double d, double u, double v, Hit& hit)
{
    hit.kind = HIT_SURFACE;
    hit.normal[0] = -(b + d * v) / terrain.scale_x;
    hit.normal[1] = -(c + d * u) / terrain.scale_y;
    hit.normal[2] = 1.0;
    normalize(hit.normal);
}

// How a ray came into a cell, besides through a face of constant X (0) or
// of constant Y (1): it starts there, or it came down to the highest
// elevation there (so it is on or above the surface, but for rounding).
constexpr int ENTRY_START = -1;
constexpr int ENTRY_FROM_ABOVE = -2;

// The first entry into the solid of cell (i, j) between t and t_end, the
// cell entered at t as entry_axis says.
bool cell_hit(const Terrain& terrain, double z_scale, double base, const GridRay& ray, std::int32_t i,
              std::int32_t j, double t, double t_end, int entry_axis, Hit& hit)
{
    std::int32_t corners[4];
    if (!cell_corners(terrain.elevation, i, j, corners)) return false;
    // Passing above the cell's highest corner, the ray meets nothing here.
    const double z_in = ray.oz + t * ray.dz;
    const double z_out = ray.oz + t_end * ray.dz;
    const std::int32_t highest = std::max({corners[0], corners[1], corners[2], corners[3]});
    if (std::min(z_in, z_out) > highest * z_scale) return false;
    const double a = corners[0] * z_scale;
    const double b = (static_cast<double>(corners[1]) - corners[0]) * z_scale;
    const double c = (static_cast<double>(corners[2]) - corners[0]) * z_scale;
    const double d = (static_cast<double>(corners[0]) - corners[1] - corners[2] + corners[3]) * z_scale;
    const double u_in = std::clamp(ray.ox + t * ray.dx - i, 0.0, 1.0);
    const double v_in = std::clamp(ray.oy + t * ray.dy - j, 0.0, 1.0);
    const double h_in = a + b * u_in + c * v_in + d * u_in * v_in;
    double u = u_in;
    double v = v_in;
    double at = t;

    if (z_in < base) {
        // Below the solid: it can only be met from below, through its bottom.
        if (ray.dz <= 0.0) return false;
        at = t + (base - z_in) / ray.dz;
        if (at > t_end) return false;
        hit.kind = HIT_BOTTOM;
        hit.distance = at;
        hit.normal[0] = 0.0;
        hit.normal[1] = 0.0;
        hit.normal[2] = -1.0;
        return true;
    }
    const double f0 = z_in - h_in;
    if (f0 < 0.0) {
        // Below the surface where the ray enters: a side wall when it comes
        // from outside the solid (the footprint's edge or a hole), else the
        // surface it just crossed.  A ray that starts there (a camera under
        // the ground) meets nothing in this cell.
        if (entry_axis == ENTRY_START) return false;
        if (entry_axis == ENTRY_FROM_ABOVE) {
            hit.distance = t;
            surface_hit_set(terrain, b, c, d, u, v, hit);
            return true;
        }
        const std::int32_t step = entry_axis == 0 ? (ray.dx > 0.0 ? 1 : -1) : (ray.dy > 0.0 ? 1 : -1);
        const std::int32_t ni = entry_axis == 0 ? i - step : i;
        const std::int32_t nj = entry_axis == 1 ? j - step : j;
        std::int32_t neighbour[4];
        const bool neighbour_solid = ni >= 0 && nj >= 0 && ni < terrain.cells_x && nj < terrain.cells_y &&
                                     cell_corners(terrain.elevation, ni, nj, neighbour);
        hit.distance = t;
        if (!neighbour_solid) {
            hit.kind = HIT_WALL;
            hit.normal[0] = entry_axis == 0 ? -step : 0.0;
            hit.normal[1] = entry_axis == 1 ? -step : 0.0;
            hit.normal[2] = 0.0;
            return true;
        }
    } else {
        // f(s) = z - h along the ray, s from t: f0 + A1 s + A2 s^2.
        const double length = t_end - t;
        const double a2 = -d * ray.dx * ray.dy;
        const double a1 = ray.dz - (b + d * v_in) * ray.dx - (c + d * u_in) * ray.dy;
        const double f1 = f0 + length * (a1 + length * a2);
        bool crosses = f1 < 0.0;
        if (!crosses && a2 > 0.0) {
            const double vertex = -a1 / (2.0 * a2);
            crosses = vertex > 0.0 && vertex < length && f0 + vertex * (a1 + vertex * a2) < 0.0;
        }
        if (!crosses) return false;
        double s = -1.0;
        if (std::fabs(a2) * length * length <= QUADRATIC_EPSILON * (std::fabs(a1) * length + std::fabs(f0))) {
            if (a1 != 0.0) s = -f0 / a1;
        } else {
            const double discriminant = a1 * a1 - 4.0 * a2 * f0;
            if (discriminant >= 0.0) {
                const double q = -0.5 * (a1 + std::copysign(std::sqrt(discriminant), a1));
                const double r1 = q / a2;
                const double r2 = q != 0.0 ? f0 / q : r1;
                const double low = std::min(r1, r2);
                const double high = std::max(r1, r2);
                s = low >= 0.0 ? low : high;
            }
        }
        // Rounding may put the crossing just outside the cell.
        if (!(s >= 0.0 && s <= length)) s = f1 < 0.0 ? length * f0 / (f0 - f1) : std::clamp(s, 0.0, length);
        at = t + s;
        u = std::clamp(u_in + s * ray.dx, 0.0, 1.0);
        v = std::clamp(v_in + s * ray.dy, 0.0, 1.0);
        hit.distance = at;
    }
    surface_hit_set(terrain, b, c, d, u, v, hit);
    return true;
}

}  // namespace

void terrain_build(Terrain& terrain, const RasterView& elevation, const RasterView* texture, double scale_x,
                   double scale_y, int threads)
{
    terrain.elevation = elevation;
    terrain.textured = texture != nullptr;
    if (texture) terrain.texture = *texture;
    terrain.scale_x = scale_x;
    terrain.scale_y = scale_y;
    const std::int32_t ew = elevation.header.width;
    const std::int32_t eh = elevation.header.height;
    terrain.cells_x = std::max(0, ew - 1);
    terrain.cells_y = std::max(0, eh - 1);
    terrain.levels.clear();
    terrain.level_width.clear();
    terrain.level_height.clear();

    // The lowest elevation, row by row, then over the rows.
    std::vector<std::int32_t> row_lowest(static_cast<std::size_t>(eh), INT32_MAX);
    parallel_for(eh, threads, [&](std::int32_t j) {
        std::int32_t lowest = INT32_MAX;
        for (std::int32_t i = 0; i < ew; ++i) {
            const std::int32_t e = sample_at(elevation, i, j);
            if (e != ELEVATION_VOID && e < lowest) lowest = e;
        }
        row_lowest[static_cast<std::size_t>(j)] = lowest;
    });
    const std::int32_t lowest = row_lowest.empty() ? INT32_MAX : *std::min_element(row_lowest.begin(), row_lowest.end());
    terrain.lowest = lowest == INT32_MAX ? 0 : lowest;
    if (terrain.cells_x == 0 || terrain.cells_y == 0) return;

    // Level 0: blocks of 2 x 2 cells, from the corners of their cells
    // without a void corner.
    std::int32_t width = (terrain.cells_x + 1) / 2;
    std::int32_t height = (terrain.cells_y + 1) / 2;
    std::vector<std::int32_t> level(static_cast<std::size_t>(width) * height, BLOCK_EMPTY);
    parallel_for(height, threads, [&](std::int32_t by) {
        for (std::int32_t bx = 0; bx < width; ++bx) {
            std::int32_t highest = BLOCK_EMPTY;
            for (std::int32_t j = 2 * by; j < std::min(2 * by + 2, terrain.cells_y); ++j) {
                for (std::int32_t i = 2 * bx; i < std::min(2 * bx + 2, terrain.cells_x); ++i) {
                    std::int32_t corners[4];
                    if (!cell_corners(elevation, i, j, corners)) continue;
                    highest = std::max({highest, corners[0], corners[1], corners[2], corners[3]});
                }
            }
            level[static_cast<std::size_t>(by) * width + bx] = highest;
        }
    });
    terrain.levels.push_back(std::move(level));
    terrain.level_width.push_back(width);
    terrain.level_height.push_back(height);
    // Each further level from four blocks of the one below.
    while (width > 1 || height > 1) {
        const std::vector<std::int32_t>& below = terrain.levels.back();
        const std::int32_t below_width = width;
        const std::int32_t below_height = height;
        width = (width + 1) / 2;
        height = (height + 1) / 2;
        std::vector<std::int32_t> up(static_cast<std::size_t>(width) * height, BLOCK_EMPTY);
        for (std::int32_t by = 0; by < height; ++by) {
            for (std::int32_t bx = 0; bx < width; ++bx) {
                std::int32_t highest = BLOCK_EMPTY;
                for (std::int32_t y = 2 * by; y < std::min(2 * by + 2, below_height); ++y) {
                    for (std::int32_t x = 2 * bx; x < std::min(2 * bx + 2, below_width); ++x) {
                        highest = std::max(highest, below[static_cast<std::size_t>(y) * below_width + x]);
                    }
                }
                up[static_cast<std::size_t>(by) * width + bx] = highest;
            }
        }
        terrain.levels.push_back(std::move(up));
        terrain.level_width.push_back(width);
        terrain.level_height.push_back(height);
    }
}

Camera camera_make(const double position[3], double heading, double inclination, double roll, double focal,
                   std::int32_t width, std::int32_t height)
{
    const double h = heading * (PI / 180.0);
    const double p = inclination * (PI / 180.0);
    const double r = roll * (PI / 180.0);
    const double sh = std::sin(h), ch = std::cos(h);
    const double sp = std::sin(p), cp = std::cos(p);
    const double sr = std::sin(r), cr = std::cos(r);
    // Without roll: right is horizontal, up lies in the vertical plane of
    // the line of sight.  The roll turns both clockwise as seen from behind.
    const double right0[3] = {ch, -sh, 0.0};
    const double up0[3] = {-sh * sp, -ch * sp, cp};
    Camera camera;
    for (int k = 0; k < 3; ++k) {
        camera.position[k] = position[k];
        camera.right[k] = right0[k] * cr - up0[k] * sr;
        camera.up[k] = up0[k] * cr + right0[k] * sr;
    }
    camera.ahead[0] = sh * cp;
    camera.ahead[1] = ch * cp;
    camera.ahead[2] = sp;
    camera.focal = focal;
    camera.width = width;
    camera.height = height;
    return camera;
}

int camera_project(const Camera& camera, const double point[3], double& column, double& row)
{
    const double offset[3] = {point[0] - camera.position[0], point[1] - camera.position[1],
                              point[2] - camera.position[2]};
    const double w = dot(offset, camera.ahead);
    if (!(w > 0.0)) return 0;
    column = camera.width / 2.0 + camera.focal * dot(offset, camera.right) / w;
    row = camera.height / 2.0 - camera.focal * dot(offset, camera.up) / w;
    return 1;
}

Ray camera_ray(const Camera& camera, double column, double row)
{
    const double u = (column - camera.width / 2.0) / camera.focal;
    const double v = (camera.height / 2.0 - row) / camera.focal;
    Ray ray;
    for (int k = 0; k < 3; ++k) {
        ray.origin[k] = camera.position[k];
        ray.direction[k] = camera.ahead[k] + u * camera.right[k] + v * camera.up[k];
    }
    normalize(ray.direction);
    return ray;
}

Hit ray_trace(const Terrain& terrain, double z_scale, const Ray& ray, double max_distance)
{
    Hit hit;
    if (terrain.levels.empty()) return hit;
    const GridRay grid = {ray.origin[0] / terrain.scale_x - 0.5, ray.origin[1] / terrain.scale_y - 0.5,
                          ray.origin[2],
                          ray.direction[0] / terrain.scale_x, ray.direction[1] / terrain.scale_y,
                          ray.direction[2]};
    double t = 0.0;
    double t_last = max_distance;
    bool entered_x = false;
    bool entered_y = false;
    if (!slab_clip(grid.ox, grid.dx, 0.0, terrain.cells_x, t, t_last, entered_x)) return hit;
    if (!slab_clip(grid.oy, grid.dy, 0.0, terrain.cells_y, t, t_last, entered_y)) return hit;
    if (!(t <= t_last)) return hit;
    // How the current cell was entered: through the face of the slab that
    // moved the entry last, or the ray starts in it.
    int entry_axis = entered_y ? 1 : entered_x ? 0 : ENTRY_START;

    const double base = std::min<double>(0.0, terrain.lowest) * z_scale;
    // Above the highest elevation nothing is met: a ray from above starts
    // where it comes down to it, a rising ray ends there.
    const int top = static_cast<int>(terrain.levels.size()) - 1;
    const std::int32_t summit = terrain.levels[static_cast<std::size_t>(top)][0];
    if (summit == BLOCK_EMPTY) return hit;
    const double z_top = summit * z_scale;
    if (grid.oz + t * grid.dz > z_top) {
        if (!(grid.dz < 0.0)) return hit;
        const double t_down = (z_top - grid.oz) / grid.dz;
        if (!(t_down <= t_last)) return hit;
        if (t_down > t) {
            t = t_down;
            entry_axis = ENTRY_FROM_ABOVE;
        }
    } else if (grid.dz > 0.0) {
        t_last = std::min(t_last, (z_top - grid.oz) / grid.dz);
    }
    std::int32_t i = cell_index(grid.ox + t * grid.dx, grid.dx, terrain.cells_x);
    std::int32_t j = cell_index(grid.oy + t * grid.dy, grid.dy, terrain.cells_y);
    const double inverse_dx = grid.dx != 0.0 ? 1.0 / grid.dx : 0.0;
    const double inverse_dy = grid.dy != 0.0 ? 1.0 / grid.dy : 0.0;
    // A ray that starts among the blocks (a shadow ray from the surface, a
    // camera low over the ground) starts with its own cell and climbs the
    // levels as it leaves blocks; one from outside or above starts with the
    // whole footprint.
    int level = entry_axis == ENTRY_START ? -1 : top;  // -1: a single cell
    for (;;) {
        const int shift = level + 1;
        const std::int64_t size = std::int64_t{1} << shift;
        const std::int64_t bx = i >> shift;
        const std::int64_t by = j >> shift;
        const double tx = grid.dx > 0.0   ? (static_cast<double>((bx + 1) * size) - grid.ox) * inverse_dx
                          : grid.dx < 0.0 ? (static_cast<double>(bx * size) - grid.ox) * inverse_dx
                                          : INFINITE_DISTANCE;
        const double ty = grid.dy > 0.0   ? (static_cast<double>((by + 1) * size) - grid.oy) * inverse_dy
                          : grid.dy < 0.0 ? (static_cast<double>(by * size) - grid.oy) * inverse_dy
                                          : INFINITE_DISTANCE;
        double t_exit = std::min(tx, ty);
        const bool last = !(t_exit < t_last);
        if (last) t_exit = t_last;
        if (level < 0) {
            if (cell_hit(terrain, z_scale, base, grid, i, j, t, t_exit, entry_axis, hit)) {
                for (int k = 0; k < 3; ++k) hit.point[k] = ray.origin[k] + hit.distance * ray.direction[k];
                return hit;
            }
        } else {
            const std::int32_t highest =
                terrain.levels[static_cast<std::size_t>(level)]
                              [static_cast<std::size_t>(by) * terrain.level_width[static_cast<std::size_t>(level)] + bx];
            const double z_in = grid.oz + t * grid.dz;
            const double z_out = grid.oz + t_exit * grid.dz;
            const bool passes = highest == BLOCK_EMPTY || std::min(z_in, z_out) > highest * z_scale ||
                                std::max(z_in, z_out) < base;
            if (!passes) {
                --level;
                continue;
            }
        }
        if (last) return hit;
        // Out of the block into the next one: the axis it leaves by steps to
        // the neighbouring cell, the other stays inside the block's span.
        const std::int32_t old_i = i;
        const std::int32_t old_j = j;
        if (tx <= ty) {
            i = static_cast<std::int32_t>(grid.dx > 0.0 ? (bx + 1) * size : bx * size - 1);
        } else {
            const std::int64_t first = bx * size;
            const std::int64_t end = std::min<std::int64_t>(first + size, terrain.cells_x) - 1;
            i = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                cell_index(grid.ox + t_exit * grid.dx, grid.dx, terrain.cells_x), first, end));
        }
        if (ty <= tx) {
            j = static_cast<std::int32_t>(grid.dy > 0.0 ? (by + 1) * size : by * size - 1);
        } else {
            const std::int64_t first = by * size;
            const std::int64_t end = std::min<std::int64_t>(first + size, terrain.cells_y) - 1;
            j = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                cell_index(grid.oy + t_exit * grid.dy, grid.dy, terrain.cells_y), first, end));
        }
        entry_axis = tx <= ty ? 0 : 1;
        if (i < 0 || j < 0 || i >= terrain.cells_x || j >= terrain.cells_y) return hit;
        // A ray whose distances overflow (an observer near the largest
        // doubles) gives no order of its faces: it ends instead of standing.
        if (i == old_i && j == old_j) return hit;
        t = t_exit;
        // Up as far as the blocks above change too: the new ones may be passed whole.
        while (level < top && ((old_i >> (level + 2)) != (i >> (level + 2)) || (old_j >> (level + 2)) != (j >> (level + 2)))) {
            ++level;
        }
    }
}

void sky_color(const double direction[3], double color[3])
{
    const double steep = std::min(1.0, std::fabs(direction[2]));
    for (int k = 0; k < 3; ++k) color[k] = HORIZON_COLOR[k] + (ZENITH_COLOR[k] - HORIZON_COLOR[k]) * steep;
}

namespace {

// The texture's colour at (X, Y), bilinear between pixel centres (pixel
// (c, r) centred at (c + 0.5, r + 0.5)), the edge pixels beyond them.
void texture_color(const RasterView& texture, double x, double y, double color[3])
{
    const std::int32_t width = texture.header.width;
    const std::int32_t height = texture.header.height;
    const double gx = std::clamp(x - 0.5, 0.0, static_cast<double>(width - 1));
    const double gy = std::clamp(y - 0.5, 0.0, static_cast<double>(height - 1));
    const std::int32_t c0 = std::min(static_cast<std::int32_t>(gx), std::max(0, width - 2));
    const std::int32_t r0 = std::min(static_cast<std::int32_t>(gy), std::max(0, height - 2));
    const std::int32_t c1 = std::min(c0 + 1, width - 1);
    const std::int32_t r1 = std::min(r0 + 1, height - 1);
    const double fx = gx - c0;
    const double fy = gy - r0;
    const unsigned char* p00 = texture.pixels + static_cast<std::size_t>(r0) * texture.row_stride + 3 * static_cast<std::size_t>(c0);
    const unsigned char* p10 = texture.pixels + static_cast<std::size_t>(r0) * texture.row_stride + 3 * static_cast<std::size_t>(c1);
    const unsigned char* p01 = texture.pixels + static_cast<std::size_t>(r1) * texture.row_stride + 3 * static_cast<std::size_t>(c0);
    const unsigned char* p11 = texture.pixels + static_cast<std::size_t>(r1) * texture.row_stride + 3 * static_cast<std::size_t>(c1);
    for (int k = 0; k < 3; ++k) {
        const double south = p00[k] + (p10[k] - p00[k]) * fx;
        const double north = p01[k] + (p11[k] - p01[k]) * fx;
        color[k] = south + (north - south) * fy;
    }
}

// How much of the fog colour a point at this distance takes: 0 before the
// fog's start, 1 from its end on, linear between; a step at the end when
// the start is not before it.
double fog_amount(const Lighting& lighting, double distance)
{
    if (lighting.fog_start >= lighting.fog_end) return distance >= lighting.fog_end ? 1.0 : 0.0;
    if (distance <= lighting.fog_start) return 0.0;
    if (distance >= lighting.fog_end) return 1.0;
    return (distance - lighting.fog_start) / (lighting.fog_end - lighting.fog_start);
}

// The colour one ray sees.
void ray_color(const Terrain& terrain, const Lighting& lighting, const Ray& ray, double color[3])
{
    const Hit hit = ray_trace(terrain, lighting.z_scale, ray, INFINITE_DISTANCE);
    if (hit.kind == HIT_NONE) {
        sky_color(ray.direction, color);
        return;
    }
    double ground[3] = {PLAIN_COLOR[0], PLAIN_COLOR[1], PLAIN_COLOR[2]};
    if (terrain.textured) texture_color(terrain.texture, hit.point[0], hit.point[1], ground);
    double facing = -dot(hit.normal, lighting.light);
    if (facing < 0.0) facing = 0.0;
    if (lighting.exact && facing > 0.0) {
        Ray shadow;
        for (int k = 0; k < 3; ++k) {
            shadow.origin[k] = hit.point[k] + SHADOW_OFFSET * hit.normal[k];
            shadow.direction[k] = -lighting.light[k];
        }
        if (ray_trace(terrain, lighting.z_scale, shadow, INFINITE_DISTANCE).kind != HIT_NONE) facing = 0.0;
    }
    const double shade = AMBIENT + DIFFUSE * facing;
    const double fog = fog_amount(lighting, hit.distance);
    for (int k = 0; k < 3; ++k) color[k] = ground[k] * shade * (1.0 - fog) + HORIZON_COLOR[k] * fog;
}

unsigned char color_byte(double value)
{
    return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0) + 0.5);
}

}  // namespace

void frame_render(const Terrain& terrain, const Camera& camera, const Lighting& lighting, RasterImage& picture,
                  int threads)
{
    const std::int32_t width = camera.width;
    const std::int32_t height = camera.height;
    const std::int32_t bands = (height + ROWS_PER_BAND - 1) / ROWS_PER_BAND;
    parallel_for(bands, threads, [&](std::int32_t band) {
        const std::int32_t first = band * ROWS_PER_BAND;
        const std::int32_t end = std::min(first + ROWS_PER_BAND, height);
        // With exact computation a pixel is the mean of the rays through its
        // four corners and its centre; a row of corners serves the pixels
        // above and below it.
        std::vector<double> corners_above;
        std::vector<double> corners_below;
        auto corner_row = [&](std::int32_t row, std::vector<double>& colors) {
            colors.resize(static_cast<std::size_t>(width + 1) * 3);
            for (std::int32_t c = 0; c <= width; ++c) {
                ray_color(terrain, lighting, camera_ray(camera, c, row), &colors[static_cast<std::size_t>(c) * 3]);
            }
        };
        if (lighting.exact) corner_row(first, corners_above);
        for (std::int32_t row = first; row < end; ++row) {
            if (lighting.exact) corner_row(row + 1, corners_below);
            unsigned char* out = picture.pixels.data() +
                                 static_cast<std::size_t>(height - 1 - row) * static_cast<std::size_t>(picture.row_stride);
            for (std::int32_t c = 0; c < width; ++c) {
                double color[3];
                ray_color(terrain, lighting, camera_ray(camera, c + 0.5, row + 0.5), color);
                if (lighting.exact) {
                    const double* a = &corners_above[static_cast<std::size_t>(c) * 3];
                    const double* b = &corners_below[static_cast<std::size_t>(c) * 3];
                    for (int k = 0; k < 3; ++k) color[k] = (color[k] + a[k] + a[k + 3] + b[k] + b[k + 3]) / 5.0;
                }
                out[3 * c] = color_byte(color[0]);
                out[3 * c + 1] = color_byte(color[1]);
                out[3 * c + 2] = color_byte(color[2]);
            }
            if (lighting.exact) corners_above.swap(corners_below);
        }
    });
}
