// render_test.cpp -- the renderer's model on small sceneries made in memory:
// where a camera puts the ground, what hides what, walls, holes, light,
// shadow and fog.
#include "render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double DEGREES = 3.14159265358979323846 / 180.0;

// An elevation raster of width x height samples, each from elevation(i, j).
RasterImage elevation_raster(int width, int height, const std::function<std::int32_t(int, int)>& elevation)
{
    RasterImage raster;
    EXPECT_EQ(raster_create(raster_make_header(width, height), raster), 1);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) elevation_set(raster, i, j, elevation(i, j));
    }
    return raster;
}

// A texture of width x height pixels, each grey level from grey(c, r).
RasterImage texture_raster(int width, int height, const std::function<int(int, int)>& grey)
{
    RasterImage raster;
    EXPECT_EQ(raster_create(raster_make_header(width, height), raster), 1);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const unsigned char g = static_cast<unsigned char>(grey(c, r));
            const unsigned char pixel[3] = {g, g, g};
            raster_set_pixel(raster, c, r, pixel);
        }
    }
    return raster;
}

// A scenery of its own rasters.
struct Scenery {
    RasterImage elevation;
    RasterImage texture;
    RasterView texture_view;
    Terrain terrain;

    Scenery(RasterImage e, RasterImage t, double scale_x, double scale_y)
        : elevation(std::move(e)), texture(std::move(t))
    {
        texture_view = raster_view(texture);
        terrain_build(terrain, raster_view(elevation), &texture_view, scale_x, scale_y, 2);
    }
};

Lighting plain_light(double z_scale, bool exact = false)
{
    Lighting lighting;
    lighting.light[0] = 0.0;
    lighting.light[1] = 0.0;
    lighting.light[2] = -1.0;
    lighting.z_scale = z_scale;
    lighting.fog_start = 1e9;
    lighting.fog_end = 1e9;
    lighting.exact = exact;
    return lighting;
}

RasterImage picture_render(const Scenery& scenery, const Camera& camera, const Lighting& lighting, int threads = 1)
{
    RasterImage picture;
    EXPECT_EQ(raster_create(raster_make_header(camera.width, camera.height), picture), 1);
    frame_render(scenery.terrain, camera, lighting, picture, threads);
    return picture;
}

// The pixel in column c, row r from the top.
const unsigned char* pixel_at(const RasterImage& picture, int c, int r)
{
    return &picture.pixels[static_cast<std::size_t>(picture.header.height - 1 - r) * picture.row_stride + 3 * c];
}

int brightness(const unsigned char* pixel)
{
    return (pixel[0] + pixel[1] + pixel[2]) / 3;
}

// --- Projection --------------------------------------------------------

struct Vector {
    double x, y, z;
};
Vector operator+(Vector a, Vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector operator-(Vector a, Vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector operator*(double s, Vector a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector cross(Vector a, Vector b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vector unit(Vector a) { return (1.0 / std::sqrt(dot(a, a))) * a; }

// The model's camera, built apart from the renderer's: the line of sight
// from heading (clockwise from +Y) and inclination; right is the line of
// sight across +Z, up is right across the line of sight; the roll turns
// right and up clockwise as seen from behind the camera.
struct ModelCamera {
    Vector position, right, up, ahead;
    double focal, width, height;

    // Column and row of a point: W/2 + f u / w, H/2 - f v / w.
    void project(Vector p, double& column, double& row) const
    {
        const Vector d = p - position;
        const double w = dot(d, ahead);
        column = width / 2 + focal * dot(d, right) / w;
        row = height / 2 - focal * dot(d, up) / w;
    }
};

ModelCamera model_camera(Vector position, double heading, double inclination, double roll, double focal, int width,
                         int height)
{
    ModelCamera camera;
    camera.position = position;
    camera.ahead = {std::sin(heading * DEGREES) * std::cos(inclination * DEGREES),
                    std::cos(heading * DEGREES) * std::cos(inclination * DEGREES), std::sin(inclination * DEGREES)};
    const Vector right0 = unit(cross(camera.ahead, {0, 0, 1}));
    const Vector up0 = cross(right0, camera.ahead);
    const double c = std::cos(roll * DEGREES);
    const double s = std::sin(roll * DEGREES);
    camera.right = c * right0 - s * up0;
    camera.up = c * up0 + s * right0;
    camera.focal = focal;
    camera.width = width;
    camera.height = height;
    return camera;
}

struct ProjectionCase {
    const char* name;
    double heading, inclination, roll, focal, distance;
};

void PrintTo(const ProjectionCase& c, std::ostream* os) { *os << c.name; }

// Every heading, inclination, roll and focal length of the table at least
// once; the camera looks at the middle of the board from distance.
const ProjectionCase PROJECTION_CASES[] = {
    {"North32Down", 0, -32, 0, 500, 260},     {"East10Down", 90, -10, 0, 250, 120},
    {"NorthWest80Down", -45, -80, 0, 1000, 520}, {"North32DownRolled", 0, -32, 30, 500, 260},
    {"East80DownRolled", 90, -80, 30, 250, 130},  {"NorthWest32Down", -45, -32, 0, 250, 140},
    {"North10DownLong", 0, -10, 30, 1000, 150}, {"East32Down", 90, -32, 0, 1000, 520},
};

// The board: a flat scenery at elevation 10 (Z 10 x 0.5), a texture of
// 128 x 128 pixels in black and white squares of 16, elevation samples 2
// texture pixels apart.
constexpr int BOARD = 128;
constexpr int SQUARE = 16;
constexpr double BOARD_Z = 5.0;

bool square_white(double x, double y)
{
    return (static_cast<int>(std::floor(x / SQUARE)) + static_cast<int>(std::floor(y / SQUARE))) % 2 != 0;
}

class Projection : public testing::TestWithParam<ProjectionCase> {};

// Around each corner of the squares, the pixels more than half a pixel
// from both edges through it (their lines as the formula puts them) show
// the colour of their square: so the corner lies within half a pixel of
// where the formula puts it.  A pixel counts as white from 128 on: the
// texture's bilinear colour is half way exactly on an edge, and the light
// falls straight down on the board, which shows its colours unchanged.
TEST_P(Projection, CheckerCornersLandWhereTheFormulaPutsThem)
{
    const ProjectionCase& c = GetParam();
    Scenery board(elevation_raster(BOARD / 2, BOARD / 2, [](int, int) { return 10; }),
                  texture_raster(BOARD, BOARD, [](int x, int y) { return square_white(x + 0.5, y + 0.5) ? 255 : 0; }),
                  2.0, 2.0);
    const int width = 160;
    const int height = 120;
    const Vector target = {BOARD / 2.0, BOARD / 2.0, BOARD_Z};
    ModelCamera model = model_camera({0, 0, 0}, c.heading, c.inclination, c.roll, c.focal, width, height);
    model.position = target - c.distance * model.ahead;
    const double position[3] = {model.position.x, model.position.y, model.position.z};
    const Camera camera = camera_make(position, c.heading, c.inclination, c.roll, c.focal, width, height);
    const RasterImage picture = picture_render(board, camera, plain_light(0.5));

    int corners = 0;
    for (int cy = SQUARE; cy < BOARD - SQUARE; cy += SQUARE) {
        for (int cx = SQUARE; cx < BOARD - SQUARE; cx += SQUARE) {
            const Vector p = {static_cast<double>(cx), static_cast<double>(cy), BOARD_Z};
            double pc, pr, ec, er, nc, nr;
            model.project(p, pc, pr);
            model.project(p + Vector{1, 0, 0}, ec, er);
            model.project(p + Vector{0, 1, 0}, nc, nr);
            if (pc < 4 || pr < 4 || pc > width - 4 || pr > height - 4) continue;
            // Signed distances, in pixels, of (x, y) from the edge along X
            // (positive on the north side) and the edge along Y (positive east).
            auto side = [](double ac, double ar, double bc, double br, double x, double y) {
                const double length = std::hypot(bc - ac, br - ar);
                return ((bc - ac) * (y - ar) - (br - ar) * (x - ac)) / length;
            };
            // The squares must look large enough that no other edge comes
            // near the corner: the neighbouring edges lie 5 pixels off or more.
            bool small = false;
            for (int k = -1; k <= 1; k += 2) {
                double ac, ar, bc, br;
                model.project(p + Vector{0, k * static_cast<double>(SQUARE), 0}, ac, ar);
                model.project(p + Vector{1, k * static_cast<double>(SQUARE), 0}, bc, br);
                if (std::fabs(side(ac, ar, bc, br, pc, pr)) < 5) small = true;
                model.project(p + Vector{k * static_cast<double>(SQUARE), 0, 0}, ac, ar);
                model.project(p + Vector{k * static_cast<double>(SQUARE), 1, 0}, bc, br);
                if (std::fabs(side(ac, ar, bc, br, pc, pr)) < 5) small = true;
            }
            if (small) continue;
            const double north_sign = side(pc, pr, ec, er, nc, nr) > 0 ? 1 : -1;
            const double east_sign = side(pc, pr, nc, nr, ec, er) > 0 ? 1 : -1;
            ++corners;
            for (int r = static_cast<int>(pr) - 3; r <= static_cast<int>(pr) + 3; ++r) {
                for (int col = static_cast<int>(pc) - 3; col <= static_cast<int>(pc) + 3; ++col) {
                    const double x = col + 0.5;
                    const double y = r + 0.5;
                    if (std::hypot(x - pc, y - pr) > 3.0) continue;
                    const double north = north_sign * side(pc, pr, ec, er, x, y);
                    const double east = east_sign * side(pc, pr, nc, nr, x, y);
                    if (std::fabs(north) <= 0.5 || std::fabs(east) <= 0.5) continue;
                    const bool white = square_white(cx + (east > 0 ? 1 : -1), cy + (north > 0 ? 1 : -1));
                    EXPECT_EQ(pixel_at(picture, col, r)[0] >= 128, white)
                        << "corner (" << cx << ", " << cy << ") at (" << pc << ", " << pr << "), pixel (" << col
                        << ", " << r << ")";
                }
            }
        }
    }
    EXPECT_GE(corners, 3) << "too few corners in view to test";
}

INSTANTIATE_TEST_SUITE_P(Cameras, Projection, testing::ValuesIn(PROJECTION_CASES),
                         [](const testing::TestParamInfo<ProjectionCase>& info) {
                             return std::string(info.param.name);
                         });

// camera_project is the formula, and camera_ray its way back.
TEST(Camera, RayThroughAProjectedPointMeetsIt)
{
    const double position[3] = {10, -20, 30};
    const Camera camera = camera_make(position, -45, -32, 30, 500, 640, 480);
    const double point[3] = {40, 25, 3};
    double column = 0, row = 0;
    ASSERT_EQ(camera_project(camera, point, column, row), 1);
    const Ray ray = camera_ray(camera, column, row);
    const double d[3] = {point[0] - position[0], point[1] - position[1], point[2] - position[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ray.direction[k], d[k] / length, 1e-12);
    const double behind[3] = {10, -40, 30};
    EXPECT_EQ(camera_project(camera, behind, column, row), 0);
}

// --- What the rays meet ------------------------------------------------

Ray ray_toward(const double from[3], const double to[3])
{
    Ray ray;
    double length = 0;
    for (int k = 0; k < 3; ++k) {
        ray.origin[k] = from[k];
        ray.direction[k] = to[k] - from[k];
        length += ray.direction[k] * ray.direction[k];
    }
    for (double& d : ray.direction) d /= std::sqrt(length);
    return ray;
}

// A ridge 100 high across the rows 20 to 22 of a flat scenery hides the
// ground behind it from a low camera.
TEST(RayTrace, ARidgeHidesWhatLiesBehindIt)
{
    Scenery ridge(elevation_raster(40, 60, [](int, int j) { return j >= 20 && j <= 22 ? 100 : 0; }),
                  texture_raster(40, 60, [](int, int) { return 128; }), 1.0, 1.0);
    const double camera[3] = {20, -30, 20};
    const double behind[3] = {20.5, 45, 0};
    Hit hit = ray_trace(ridge.terrain, 0.5, ray_toward(camera, behind), 1e9);
    ASSERT_EQ(hit.kind, HIT_SURFACE);
    EXPECT_LT(hit.point[1], 23.5);
    EXPECT_GT(hit.point[1], 19.5);
    // Without the ridge (Z scale 0, all flat) the ray reaches the point.
    hit = ray_trace(ridge.terrain, 0.0, ray_toward(camera, behind), 1e9);
    ASSERT_EQ(hit.kind, HIT_SURFACE);
    EXPECT_NEAR(hit.point[1], 45, 1e-9);
    EXPECT_NEAR(hit.point[2], 0, 1e-9);
}

// A flat block 50 high, seen from the south below its top, shows its side
// wall, facing south; from above the wall's top the ray meets the surface.
TEST(RayTrace, ARaisedBlockSeenFromTheSideShowsItsWall)
{
    Scenery block(elevation_raster(20, 20, [](int, int) { return 50; }),
                  texture_raster(20, 20, [](int, int) { return 200; }), 1.0, 1.0);
    const double camera[3] = {10, -30, 10};
    const double wall[3] = {10, 0.5, 10};
    Hit hit = ray_trace(block.terrain, 0.5, ray_toward(camera, wall), 1e9);
    ASSERT_EQ(hit.kind, HIT_WALL);
    EXPECT_NEAR(hit.point[1], 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(hit.normal[1], -1.0);
    // The wall reaches down to 0, the lower of 0 and the lowest elevation.
    const double low[3] = {10, 0.5, 0.2};
    EXPECT_EQ(ray_trace(block.terrain, 0.5, ray_toward(camera, low), 1e9).kind, HIT_WALL);
    const double under[3] = {10, 0.5, -0.2};
    EXPECT_EQ(ray_trace(block.terrain, 0.5, ray_toward(camera, under), 1e9).kind, HIT_NONE);
    const double top[3] = {10, 5, 25};
    const double above[3] = {10, -30, 40};
    hit = ray_trace(block.terrain, 0.5, ray_toward(above, top), 1e9);
    ASSERT_EQ(hit.kind, HIT_SURFACE);
    EXPECT_NEAR(hit.point[2], 25, 1e-9);
}

// An observer near the largest doubles: the distances to the faces
// overflow, and the ray ends without a hit instead of standing still.
TEST(RayTrace, AnObserverAtTheEndOfTheDoublesEnds)
{
    Scenery flat(elevation_raster(9, 9, [](int, int) { return 5; }), texture_raster(9, 9, [](int, int) { return 1; }),
                 1.0, 1.0);
    Ray ray;
    const double origin[3] = {1.7e308, -1.7e308, 1e300};
    const double direction[3] = {-std::sqrt(0.5), std::sqrt(0.5), 0.0};
    for (int k = 0; k < 3; ++k) {
        ray.origin[k] = origin[k];
        ray.direction[k] = direction[k];
    }
    EXPECT_EQ(ray_trace(flat.terrain, 1.0, ray, 1e9).kind, HIT_NONE);
    ray.origin[2] = 1.0;
    EXPECT_EQ(ray_trace(flat.terrain, 1.0, ray, std::numeric_limits<double>::infinity()).kind, HIT_NONE);
}

// A void sample makes a hole: a ray straight down through it meets
// nothing, and the picture shows the background there.
TEST(RayTrace, AVoidSampleIsAHoleThroughWhichTheBackgroundShows)
{
    Scenery holed(elevation_raster(21, 21, [](int i, int j) { return i == 10 && j == 10 ? ELEVATION_VOID : 30; }),
                  texture_raster(21, 21, [](int, int) { return 90; }), 1.0, 1.0);
    const double camera[3] = {10.5, 10.5, 100};
    const double hole[3] = {10.5, 10.5, 0};
    EXPECT_EQ(ray_trace(holed.terrain, 1.0, ray_toward(camera, hole), 1e9).kind, HIT_NONE);
    const double ground[3] = {4.5, 4.5, 0};
    EXPECT_EQ(ray_trace(holed.terrain, 1.0, ray_toward(camera, ground), 1e9).kind, HIT_SURFACE);

    const Camera down = camera_make(camera, 0, -90, 0, 100, 21, 21);
    const RasterImage picture = picture_render(holed, down, plain_light(1.0));
    double sky[3];
    const double straight_down[3] = {0, 0, -1};
    sky_color(straight_down, sky);
    const unsigned char* centre = pixel_at(picture, 10, 10);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], sky[k], 1.0);
    EXPECT_NEAR(brightness(pixel_at(picture, 2, 2)), 90, 1.0);
}

// Light travelling west and down: of a roof with its ridge along Y, the
// east slope faces the light and is brighter than the west slope.
TEST(Shading, ASlopeFacingTheLightIsBrighter)
{
    Scenery roof(elevation_raster(41, 41, [](int i, int) { return 200 - 10 * std::abs(i - 20); }),
                 texture_raster(41, 41, [](int, int) { return 200; }), 1.0, 1.0);
    Lighting lighting = plain_light(0.1);
    lighting.light[0] = -std::sqrt(0.5);
    lighting.light[2] = -std::sqrt(0.5);
    const double above[3] = {20.5, 20.5, 300};
    const Camera down = camera_make(above, 0, -90, 0, 300, 41, 41);
    const RasterImage picture = picture_render(roof, down, lighting);
    EXPECT_GT(brightness(pixel_at(picture, 30, 20)), brightness(pixel_at(picture, 10, 20)) + 40);
}

// A wall 100 high along column 20, the light travelling east and down at
// 45 degrees: the ground just east of it lies in its shadow with exact
// computation only; ground far from it is lit alike in both.
TEST(Shading, AWallCastsAShadowWithExactComputationOnly)
{
    Scenery wall(elevation_raster(60, 40, [](int i, int) { return i == 20 ? 100 : 0; }),
                 texture_raster(60, 40, [](int, int) { return 200; }), 1.0, 1.0);
    Lighting lighting = plain_light(0.2);
    lighting.light[0] = std::sqrt(0.5);
    lighting.light[2] = -std::sqrt(0.5);
    const double above[3] = {30, 20, 400};
    const Camera down = camera_make(above, 0, -90, 0, 400, 60, 40);
    const RasterImage quick = picture_render(wall, down, lighting, 1);
    lighting.exact = true;
    const RasterImage exact = picture_render(wall, down, lighting, 1);
    // Column 26 is ground 5 to 6 east of the wall, whose top is 20 high.
    EXPECT_LT(brightness(pixel_at(exact, 26, 20)), brightness(pixel_at(quick, 26, 20)) - 40);
    EXPECT_NEAR(brightness(pixel_at(exact, 50, 20)), brightness(pixel_at(quick, 50, 20)), 1);
    EXPECT_NEAR(brightness(pixel_at(exact, 10, 20)), brightness(pixel_at(quick, 10, 20)), 1);
}

// With the fog from 10 to 20 texture pixels, ground 300 away takes the
// fog's colour, the horizon's; ground nearer than 10 none of it.
TEST(Shading, AFarPointTakesTheFogColour)
{
    Scenery flat(elevation_raster(20, 20, [](int, int) { return 0; }),
                 texture_raster(20, 20, [](int, int) { return 0; }), 1.0, 1.0);
    double horizon[3];
    const double level[3] = {1, 0, 0};
    sky_color(level, horizon);
    for (double height : {300.0, 5.0}) {
        Lighting lighting = plain_light(1.0);
        lighting.fog_start = 10;
        lighting.fog_end = 20;
        const double above[3] = {10, 10, height};
        const Camera down = camera_make(above, 0, -90, 0, 10, 3, 3);
        const RasterImage picture = picture_render(flat, down, lighting);
        const unsigned char* centre = pixel_at(picture, 1, 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], height > 20 ? horizon[k] : 0.0, 1.0) << height;
    }
}

// Each pixel is computed on its own: one thread and several give the
// same bytes, with exact computation too.
TEST(FrameRender, BytesDoNotDependOnTheThreadCount)
{
    Scenery hills(elevation_raster(50, 40, [](int i, int j) { return (i * 37 + j * 91) % 120 + (i == 7 ? ELEVATION_VOID : 0); }),
                  texture_raster(64, 64, [](int c, int r) { return (c * 5 + r * 3) % 256; }), 1.28, 1.6);
    Lighting lighting = plain_light(0.3, true);
    lighting.light[0] = -0.4;
    lighting.light[1] = 0.4;
    lighting.light[2] = -0.8;
    const double position[3] = {32, -40, 60};
    const Camera camera = camera_make(position, 10, -35, 5, 90, 97, 61);
    const RasterImage one = picture_render(hills, camera, lighting, 1);
    const RasterImage several = picture_render(hills, camera, lighting, 5);
    EXPECT_TRUE(one.pixels == several.pixels);
}

}  // namespace
