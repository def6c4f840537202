// relief_terrain.cpp -- writes a deterministic terrain for relief's benchmark.
//
// bench_relief_terrain size output.bil
//
// A size x size grid of 16-bit signed elevations, little-endian, rows from
// the north, as a raw band with the ".hdr" of the EHdr layout beside it: a
// one-degree cell from 85W 37N with size - 1 steps each way.  The terrain is
// a few crossing waves with a fixed hash for roughness, 100 to 2000 m, the
// same bytes on every run.
#include "platform.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double LOWEST = 100.0;
constexpr double HIGHEST = 2000.0;
constexpr std::int32_t SMALLEST_SIZE = 2;
constexpr std::int32_t LARGEST_SIZE = 20001;

// Roughness of one post from its position alone: 0 to 1.
double roughness(std::uint32_t x, std::uint32_t y)
{
    std::uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// The elevation of post (x, y) of a grid of size posts each way.
std::int16_t elevation(std::int32_t x, std::int32_t y, std::int32_t size)
{
    const double u = static_cast<double>(x) / (size - 1);
    const double v = static_cast<double>(y) / (size - 1);
    const double waves = std::sin(2 * PI * (1.5 * u + 0.4 * v)) +
                         0.6 * std::sin(2 * PI * (3.1 * v - 0.7 * u) + 1.0) +
                         0.3 * std::sin(2 * PI * 7.3 * (u + v));
    const double level = (waves + 1.9) / 3.8 + 0.05 * roughness(x, y);
    const double clamped = level < 0 ? 0 : level > 1 ? 1 : level;
    return static_cast<std::int16_t>(std::lround(LOWEST + (HIGHEST - LOWEST) * clamped));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_relief_terrain size output.bil\n");
        return 10;
    }
    const std::int32_t size = text_to_long(argv[1]);
    if (size < SMALLEST_SIZE || size > LARGEST_SIZE) {
        std::fprintf(stderr, "size must be %d to %d\n", SMALLEST_SIZE, LARGEST_SIZE);
        return 10;
    }
    const std::string band_path = argv[2];
    FilePtr band(nullptr, std::fclose);
    if (!output_open(band_path.c_str(), "wb", band)) return 1;
    std::vector<unsigned char> row(static_cast<std::size_t>(size) * 2);
    for (std::int32_t y = 0; y < size; ++y) {
        for (std::int32_t x = 0; x < size; ++x) {
            const auto bits = static_cast<std::uint16_t>(elevation(x, y, size));
            row[2 * x] = static_cast<unsigned char>(bits & 0xFF);
            row[2 * x + 1] = static_cast<unsigned char>(bits >> 8);
        }
        std::fwrite(row.data(), 1, row.size(), band.get());
    }
    if (!output_close(band_path.c_str(), band)) return 3;

    std::string header_path = band_path;
    const std::size_t dot = header_path.rfind('.');
    header_path = (dot == std::string::npos ? header_path : header_path.substr(0, dot)) + ".hdr";
    FilePtr header(nullptr, std::fclose);
    if (!output_open(header_path.c_str(), "wb", header)) return 1;
    const double step = 1.0 / (size - 1);
    std::fprintf(header.get(),
                 "BYTEORDER I\nLAYOUT BIL\nNROWS %d\nNCOLS %d\nNBANDS 1\nNBITS 16\n"
                 "PIXELTYPE SIGNEDINT\nULXMAP -85.0\nULYMAP 37.0\nXDIM %.16f\nYDIM %.16f\n",
                 static_cast<int>(size), static_cast<int>(size), step, step);
    if (!output_close(header_path.c_str(), header)) return 3;
    return 0;
}
