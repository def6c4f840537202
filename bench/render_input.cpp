// render_input.cpp -- the renderer benchmark's scenery: bench_render_input
// DIR SIZE WIDTH HEIGHT writes into DIR
//
//   elevation.tga  SIZE x SIZE samples of rolling hills (0 to about 1500),
//   texture.tga    (SIZE - 1) x (SIZE - 1) pixels coloured by height and slope,
//   elevation.pgm  the same elevations as a 16-bit PGM, top row north,
//   scene.scy      the scenery file mkscene writes for the two rasters, with a
//                  WIDTH x HEIGHT picture, one ray a pixel (GenauRechnen=0)
//                  and the focal length grown with the width (500 at 640),
//   scene.pov      the same height field, texture, camera and light for the
//                  peer renderer (shadowless light: one ray a pixel there too).
#include "raster.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

// A smooth value noise of several octaves, from a hash of the lattice.
double lattice(std::int64_t x, std::int64_t y, std::uint32_t seed)
{
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ seed;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<double>(h & 0xFFFFFF) / 0xFFFFFF;
}

double noise(double x, double y, std::uint32_t seed)
{
    const double fx = std::floor(x), fy = std::floor(y);
    const std::int64_t ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
    double u = x - fx, v = y - fy;
    u = u * u * (3 - 2 * u);
    v = v * v * (3 - 2 * v);
    const double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    const double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;
}

double hills(double x, double y)
{
    double sum = 0, amplitude = 1, frequency = 1.0 / 600;
    for (int octave = 0; octave < 7; ++octave) {
        sum += amplitude * noise(x * frequency, y * frequency, 17u + octave);
        amplitude *= 0.5;
        frequency *= 2;
    }
    return sum / 2.0;
}

int write_raster(const std::string& path, const RasterImage& raster)
{
    FilePtr file = file_open(path.c_str(), "wb");
    return file && raster_write(raster, file.get()) && file_close_output(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_render_input DIR SIZE WIDTH HEIGHT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int size = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const int texture_size = size - 1;
    if (size < 3 || size > 16384 || width < 1 || height < 1) return 2;

    RasterImage elevation;
    if (!raster_create(raster_make_header(size, size), elevation)) return 1;
    std::vector<std::uint16_t> heights(static_cast<std::size_t>(size) * size);
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            const int e = static_cast<int>(1500.0 * std::pow(hills(i, j), 1.6));
            elevation_set(elevation, i, j, e);
            heights[static_cast<std::size_t>(j) * size + i] = static_cast<std::uint16_t>(e);
        }
    }
    RasterImage texture;
    if (!raster_create(raster_make_header(texture_size, texture_size), texture)) return 1;
    const double scale = static_cast<double>(texture_size) / size;
    for (int r = 0; r < texture_size; ++r) {
        for (int c = 0; c < texture_size; ++c) {
            const int i = std::min(size - 2, static_cast<int>(c / scale));
            const int j = std::min(size - 2, static_cast<int>(r / scale));
            const int e = elevation_get(elevation, i, j);
            const int slope = std::abs(elevation_get(elevation, i + 1, j) - e) + std::abs(elevation_get(elevation, i, j + 1) - e);
            const double t = e / 1500.0;
            const double rock = std::min(1.0, slope / 40.0);
            const unsigned char pixel[3] = {
                static_cast<unsigned char>(40 + 60 * t + 60 * rock),
                static_cast<unsigned char>(110 + 60 * t - 20 * rock),
                static_cast<unsigned char>(50 + 120 * t + 70 * rock)};
            raster_set_pixel(texture, c, r, pixel);
        }
    }
    if (!write_raster(dir + "/elevation.tga", elevation) || !write_raster(dir + "/texture.tga", texture)) return 1;

    // The PGM's first row is the north edge: the stored row size - 1.
    FilePtr pgm = file_open((dir + "/elevation.pgm").c_str(), "wb");
    if (!pgm) return 1;
    std::fprintf(pgm.get(), "P5\n%d %d\n65535\n", size, size);
    std::vector<unsigned char> row(static_cast<std::size_t>(size) * 2);
    for (int j = size - 1; j >= 0; --j) {
        for (int i = 0; i < size; ++i) {
            const std::uint16_t v = heights[static_cast<std::size_t>(j) * size + i];
            row[2 * i] = static_cast<unsigned char>(v >> 8);
            row[2 * i + 1] = static_cast<unsigned char>(v & 0xFF);
        }
        std::fwrite(row.data(), 1, row.size(), pgm.get());
    }
    if (!file_close_output(pgm)) return 1;

    // The scenery file as mkscene writes it, with the picture's size.
    const double tw = texture_size, th = texture_size;
    const double sx = tw / size, sy = th / size, sz = 0.033;
    const double focal = 500.0 * width / 640.0;
    const double bx = tw / 2, by = -th / 2, bz = th / 2;
    FilePtr scy = file_open((dir + "/scene.scy").c_str(), "w");
    if (!scy) return 1;
    std::fprintf(scy.get(),
                 "[Param]\nBeobXA=%.2f\nBeobYA=%.2f\nBeobZA=%.2f\nRichtungA=0.0\nNeigungA=-32\nBrennA=%.1f\n"
                 "VerkantenA=0.0\nBeobXE=%.2f\nBeobYE=%.2f\nBeobZE=%.2f\nRichtungE=0.0\nNeigungE=-32\nBrennE=%.1f\n"
                 "VerkantenE=0.0\nBildanzahl=1\nOffset=0\nStartbildNr=0\nEndbildNr=0\nLichtX=-1.0\nLichtY=1.0\n"
                 "LichtZ=-2.0\nNebelA=10000.0\nNebelE=10000.0\nAusgabeTGA=1\nAusDateiname=image%%03d.tga\n"
                 "TDateiname=texture.tga\nHDateiname=elevation.tga\nHDateiSkalaX=%.5f\nHDateiSkalaY=%.5f\n"
                 "HDateiSkalaZA=0.033\nHDateiSkalaZE=0.033\nAusBreite=%d\nAusHoehe=%d\nGenauRechnen=0\n",
                 bx, by, bz, focal, bx, by, bz, focal, sx, sy, width, height);
    if (!file_close_output(scy)) return 1;

    // The peer's scene: its y is our Z, its z our Y (its left-handed frame
    // seen through the same camera gives the same picture).
    const double p = -32 * PI / 180;
    const double ahead[3] = {0, std::cos(p), std::sin(p)};
    const double up[3] = {0, -std::sin(p), std::cos(p)};
    FilePtr pov = file_open((dir + "/scene.pov").c_str(), "w");
    if (!pov) return 1;
    std::fprintf(pov.get(),
                 "#version 3.7;\n"
                 "global_settings { assumed_gamma 1.0 ambient_light 1 }\n"
                 "background { rgb <0.80, 0.87, 0.92> }\n"
                 "camera { perspective location <%.6f, %.6f, %.6f>\n"
                 "  direction <%.9f, %.9f, %.9f> * %.6f right <%d, 0, 0> up <%.9f, %.9f, %.9f> * %d }\n"
                 "light_source { <1, 2, -1> * 1e7 color rgb 1 parallel point_at <0, 0, 0> shadowless }\n"
                 "height_field { pgm \"elevation.pgm\" smooth\n"
                 "  scale <%.9f, %.6f, %.9f> translate <%.9f, 0, %.9f>\n"
                 "  texture { pigment { image_map { tga \"texture.tga\" interpolate 2 } rotate x * 90 scale <%g, 1, %g> }\n"
                 "            finish { ambient 0.35 diffuse 0.65 } } }\n",
                 bx, bz, by, ahead[0], ahead[2], ahead[1], focal, width, up[0], up[2], up[1], height,
                 (size - 1) * sx, 65535 * sz, (size - 1) * sy, 0.5 * sx, 0.5 * sy, tw, th);
    return file_close_output(pov) ? 0 : 1;
}
