// tint_test.cpp -- the elevation to palette index map of tint.
#include "tint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The elevations of stored row y, as elevation_get reads them, in one pass
// over the row's bytes.
void elevation_row_get(const RasterImage& raster, std::int32_t y, std::int32_t* elevations)
{
    elevations_decode(raster.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.row_stride),
                      raster.header.width, elevations);
}

// Writes the input's header and one palette colour per pixel through
// colorized_write on one thread; 1 when every write succeeded.
int write_colorized(std::FILE* output, const RasterImage& input, const std::vector<unsigned char>& colors,
                    const ColorScale& scale)
{
    const std::size_t row_bytes = static_cast<std::size_t>(input.header.width) * TGA_BYTES_PER_PIXEL;
    auto rows_copy = [&input, row_bytes](RowBand& band) {
        for (std::int32_t r = 0; r < band.rows; ++r) {
            std::memcpy(band.input + static_cast<std::size_t>(r) * row_bytes,
                        input.pixels.data() + static_cast<std::size_t>(band.first_row + r) *
                                                  static_cast<std::size_t>(input.row_stride),
                        row_bytes);
        }
        return 1;
    };
    return colorized_write(output, input.header, rows_copy, colors, scale, 1, 0);
}

struct IndexCase {
    const char* name;
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t colors;
    std::int32_t elevation;
    std::int32_t index;
};

constexpr std::int32_t LOWEST = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t HIGHEST = std::numeric_limits<std::int32_t>::max();

// Expected indices by hand: (e - min) * (W / (max - min)), truncated.
const IndexCase INDEX_CASES[] = {
    // W / (max - min) = 256 / 1000 = 0.256.
    {"W256Elevation3", 0, 1000, 256, 3, 0},         // 0.768
    {"W256Elevation4", 0, 1000, 256, 4, 1},         // 1.024
    {"W256Elevation500", 0, 1000, 256, 500, 128},   // 128
    {"W256Elevation999", 0, 1000, 256, 999, 255},   // 255.744
    {"W256MaximumJoinsLastColor", 0, 1000, 256, 1000, 255},  // 256 becomes W - 1
    {"W256BelowMinimum", 0, 1000, 256, -5, 0},
    {"W256AboveMaximum", 0, 1000, 256, 1001, 255},
    // Bands of 20 elevations: 100-119, 120-139, 140-159, 160-179, 180-200.
    {"W5MinimumIsFirstColor", 100, 200, 5, 100, 0},
    {"W5EndOfFirstBand", 100, 200, 5, 119, 0},
    {"W5StartOfSecondBand", 100, 200, 5, 120, 1},
    {"W5StartOfLastBand", 100, 200, 5, 180, 4},
    {"W5MaximumIsLastColor", 100, 200, 5, 200, 4},
    {"W5BelowMinimum", 100, 200, 5, 99, 0},
    // A void (-1) with the default limits 0 and 8192.
    {"VoidTakesFirstColor", 0, 8192, 256, ELEVATION_VOID, 0},
    {"OneColorForAll", 0, 8192, 1, 4000, 0},
    // Maximum below minimum: below the minimum 0, everything else W - 1.
    {"ReversedBelowMinimum", 10, 5, 8, 9, 0},
    {"ReversedAtMinimum", 10, 5, 8, 10, 7},
    {"ReversedBetween", 10, 5, 8, 7, 0},
    // Equal limits: below 0, above W - 1, and the limit itself W - 1.
    {"EqualLimitsBelow", 50, 50, 4, 49, 0},
    {"EqualLimitsAtTheLimit", 50, 50, 4, 50, 3},
    {"EqualLimitsAbove", 50, 50, 4, 51, 3},
    // Limits 4e9 apart, beyond a signed 32-bit difference: 256 / 4e9 =
    // 6.4e-8.  0 lies 2e9 above the minimum: 128; -8388608: 127.46...;
    // 8388607: 128.53...
    {"WideLimitsMiddle", -2000000000, 2000000000, 256, 0, 128},
    {"WideLimitsLowestElevation", -2000000000, 2000000000, 256, -8388608, 127},
    {"WideLimitsHighestElevation", -2000000000, 2000000000, 256, 8388607, 128},
    // The whole 32-bit range: 2^31 * 65535 / (2^32 - 1) = 32767.50000763...;
    // (2^31 + 8388607) * 65535 / (2^32 - 1) = 32895.49...
    {"FullRangeMiddle", LOWEST, HIGHEST, 65535, 0, 32767},
    {"FullRangeTop", LOWEST, HIGHEST, 65535, 8388607, 32895},
};

class ColorIndex : public testing::TestWithParam<IndexCase> {};

TEST_P(ColorIndex, MapsElevation)
{
    const IndexCase& c = GetParam();
    const ColorScale scale = color_scale_make(c.minimum, c.maximum, c.colors);
    EXPECT_EQ(color_index(scale, c.elevation), c.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorIndex, testing::ValuesIn(INDEX_CASES),
                         [](const testing::TestParamInfo<IndexCase>& info) {
                             return std::string(info.param.name);
                         });

// Every 24-bit elevation lands on a colour of the palette, whatever the
// limits: the index is never negative and never W or more.
TEST(ColorIndexRange, EveryElevationInsideThePalette)
{
    const ColorScale scales[] = {
        color_scale_make(0, 8192, 256),       color_scale_make(LOWEST, HIGHEST, 65535),
        color_scale_make(HIGHEST, LOWEST, 3), color_scale_make(-100, -100, 7),
        color_scale_make(-8388608, 8388607, 65535),
    };
    for (const ColorScale& scale : scales) {
        for (std::int32_t e = -8388608; e <= 8388607; e += 997) {
            const std::int32_t index = color_index(scale, e);
            ASSERT_GE(index, 0) << "elevation " << e;
            ASSERT_LT(index, scale.colors) << "elevation " << e;
        }
    }
}

// The row reader agrees with elevation_get on every one of the 2^24 pixel
// values, laid out in a raster of 4096 x 4096 whose width makes the row
// stride equal to its bytes.
TEST(ElevationRowGet, AgreesWithElevationGetOnEveryValue)
{
    constexpr std::int32_t SIDE = 4096;
    RasterImage raster;
    ASSERT_EQ(raster_create(raster_make_header(SIDE, SIDE), raster), 1);
    for (std::int32_t y = 0; y < SIDE; ++y) {
        for (std::int32_t x = 0; x < SIDE; ++x) elevation_set(raster, x, y, y * SIDE + x);
    }
    std::vector<std::int32_t> row(SIDE);
    for (std::int32_t y = 0; y < SIDE; ++y) {
        elevation_row_get(raster, y, row.data());
        for (std::int32_t x = 0; x < SIDE; ++x) {
            ASSERT_EQ(row[x], elevation_get(raster, x, y)) << "pixel " << x << ", " << y;
        }
    }
    // -1 is FF FF FF, the last pixel; 2^23 is 00 00 80, the first of row 2048.
    elevation_row_get(raster, SIDE - 1, row.data());
    EXPECT_EQ(row[SIDE - 1], -1);
    elevation_row_get(raster, SIDE / 2, row.data());
    EXPECT_EQ(row[0], -ELEVATION_SIGN);
}

// The bytes write_colorized gives for a raster, read back from a temporary
// file.
std::string colorized_bytes(const RasterImage& input, const std::vector<unsigned char>& colors,
                            const ColorScale& scale)
{
    std::FILE* file = std::tmpfile();
    if (!file) return "no temporary file";
    const int written = write_colorized(file, input, colors, scale);
    std::string bytes;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) bytes += static_cast<char>(c);
    std::fclose(file);
    return written ? bytes : "write failed";
}

// Whether limits are close (one colour per elevation from a table) or far
// apart (an index per pixel), every pixel gets the colour of its
// color_index, and the header comes first, unchanged.
TEST(WriteColorized, EveryPixelTakesTheColorOfItsIndex)
{
    std::mt19937 random(99);
    RasterImage input;
    TGAFILEHEADER header = raster_make_header(37, 23);
    header.image_descriptor = TGA_TOP_FIRST;
    ASSERT_EQ(raster_create(header, input), 1);
    std::uniform_int_distribution<std::int32_t> elevation(-3000, 12000);
    for (std::int32_t y = 0; y < 23; ++y) {
        for (std::int32_t x = 0; x < 37; ++x) elevation_set(input, x, y, elevation(random));
    }
    std::vector<unsigned char> colors(7 * 3);
    for (std::size_t k = 0; k < colors.size(); ++k) colors[k] = static_cast<unsigned char>(k * 11 + 1);

    const std::int32_t limits[][2] = {{0, 8192}, {-100, -100}, {500, 499}, {-2000000000, 2000000000},
                                      {-3000, 12000}, {0, (1 << 20) + 5}};
    for (const auto& limit : limits) {
        const ColorScale scale = color_scale_make(limit[0], limit[1], 7);
        unsigned char header_bytes[TGA_HEADER_SIZE];
        tga_header_encode(header, header_bytes);
        std::string expected(reinterpret_cast<const char*>(header_bytes), TGA_HEADER_SIZE);
        for (std::int32_t y = 0; y < 23; ++y) {
            for (std::int32_t x = 0; x < 37; ++x) {
                const std::int32_t k = color_index(scale, elevation_get(input, x, y));
                expected.append(reinterpret_cast<const char*>(colors.data()) + 3 * k, 3);
            }
        }
        EXPECT_EQ(colorized_bytes(input, colors, scale), expected) << limit[0] << " to " << limit[1];
    }
}

// The colours do not depend on the number of threads or the band size:
// 1, 2, 3 and 8 threads on bands of 1, 4 and 7 rows of an odd raster.
TEST(ColorizedWrite, SameBytesForAnyThreads)
{
    std::mt19937 random(5);
    RasterImage input;
    ASSERT_EQ(raster_create(raster_make_header(29, 31), input), 1);
    std::uniform_int_distribution<std::int32_t> elevation(-500, 4000);
    for (std::int32_t y = 0; y < 31; ++y) {
        for (std::int32_t x = 0; x < 29; ++x) elevation_set(input, x, y, elevation(random));
    }
    std::vector<unsigned char> colors(5 * 3);
    for (std::size_t k = 0; k < colors.size(); ++k) colors[k] = static_cast<unsigned char>(k * 17 + 3);
    const ColorScale scale = color_scale_make(0, 3000, 5);
    const std::string expected = colorized_bytes(input, colors, scale);
    const std::size_t row_bytes = 29 * 3;
    for (int threads : {1, 2, 3, 8}) {
        for (std::int32_t band_rows : {1, 4, 7}) {
            std::FILE* file = std::tmpfile();
            ASSERT_NE(file, nullptr);
            auto rows_copy = [&](RowBand& band) {
                for (std::int32_t r = 0; r < band.rows; ++r) {
                    std::memcpy(band.input + r * row_bytes, input.pixels.data() + (band.first_row + r) * input.row_stride,
                                row_bytes);
                }
                return 1;
            };
            EXPECT_EQ(colorized_write(file, input.header, rows_copy, colors, scale, threads, band_rows), 1);
            std::string bytes;
            std::rewind(file);
            for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) bytes += static_cast<char>(c);
            std::fclose(file);
            EXPECT_EQ(bytes, expected) << threads << " threads, bands of " << band_rows;
        }
    }
}

}  // namespace
