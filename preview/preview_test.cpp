// preview_test.cpp -- the preview's steps: the command line, the colours
// and the shading, the panel's elevations, and a whole picture read back
// with stb_image.
#include "preview.h"
#include "png_write.h"

#include "harness.h"
#include "raster.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------
// The command line.

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;  // after the program name
    int result;
    int width;
    const char* elevation;
    const char* texture;
    const char* output;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

const ArgumentsCase ARGUMENTS_CASES[] = {
    {"ElevationAndOutput", {"e.tga", "p.png"}, 1, 0, "e.tga", "", "p.png"},
    {"WithTexture", {"e.tga", "t.tga", "p.png"}, 1, 0, "e.tga", "t.tga", "p.png"},
    {"WidthSeparate", {"--width", "300", "e.tga", "p.png"}, 1, 300, "e.tga", "", "p.png"},
    {"WidthJoined", {"e.tga", "--width=64", "t.tga", "p.png"}, 1, 64, "e.tga", "t.tga", "p.png"},
    {"WidthLimit", {"--width", "16384", "e.tga", "p.png"}, 1, 16384, "e.tga", "", "p.png"},
    {"DashNamesAfterDoubleDash", {"--", "-e.tga", "-p.png"}, 1, 0, "-e.tga", "", "-p.png"},
    {"LoneDashIsAName", {"-", "p.png"}, 1, 0, "-", "", "p.png"},
    {"HelpNeedsNoNames", {"--help"}, 1, 0, "", "", ""},
    {"NoNames", {}, 0, 0, "", "", ""},
    {"OneName", {"e.tga"}, 0, 0, "", "", ""},
    {"FourNames", {"e.tga", "t.tga", "x.tga", "p.png"}, 0, 0, "", "", ""},
    {"UnknownOption", {"--colour", "e.tga", "p.png"}, 0, 0, "", "", ""},
    {"ShortOption", {"-w", "10", "e.tga", "p.png"}, 0, 0, "", "", ""},
    {"WidthMissing", {"e.tga", "p.png", "--width"}, 0, 0, "", "", ""},
    {"WidthZero", {"--width", "0", "e.tga", "p.png"}, 0, 0, "", "", ""},
    {"WidthAboveLimit", {"--width", "16385", "e.tga", "p.png"}, 0, 0, "", "", ""},
    {"WidthNotANumber", {"--width", "wide", "e.tga", "p.png"}, 0, 0, "", "", ""},
    {"WidthTrailingText", {"--width=12px", "e.tga", "p.png"}, 0, 0, "", "", ""},
    {"WidthSigned", {"--width", "+12", "e.tga", "p.png"}, 0, 0, "", "", ""},
    {"WidthHuge", {"--width", "99999999999999999999", "e.tga", "p.png"}, 0, 0, "", "", ""},
};

class Arguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(Arguments, Parse)
{
    const ArgumentsCase& c = GetParam();
    std::vector<const char*> argv = {"preview"};
    for (const std::string& arg : c.args) argv.push_back(arg.c_str());
    PreviewOptions options;
    options.width = -1;
    ASSERT_EQ(arguments_parse(static_cast<int>(argv.size()), argv.data(), options), c.result);
    if (c.result == 0) {
        EXPECT_EQ(options.width, -1) << "options changed on a wrong command line";
        return;
    }
    EXPECT_EQ(options.width, c.width);
    EXPECT_EQ(options.elevation_path, c.elevation);
    EXPECT_EQ(options.texture_path, c.texture);
    EXPECT_EQ(options.output_path, c.output);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Arguments, testing::ValuesIn(ARGUMENTS_CASES),
                         [](const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------
// Colours, shading and labels.

void expect_color(Color actual, Color expected)
{
    EXPECT_EQ(actual.r, expected.r);
    EXPECT_EQ(actual.g, expected.g);
    EXPECT_EQ(actual.b, expected.b);
}

TEST(ElevationColor, EndsStopsAndBetween)
{
    expect_color(elevation_color(0.0), {50, 110, 60});
    expect_color(elevation_color(-3.0), {50, 110, 60});
    expect_color(elevation_color(1.0), {245, 245, 245});
    expect_color(elevation_color(7.0), {245, 245, 245});
    expect_color(elevation_color(0.35), {150, 170, 90});
    // Half way from the first stop to the second: (50 + 150) / 2, and so on.
    expect_color(elevation_color(0.175), {100, 140, 75});
}

TEST(Hillshade, FlatFacingAndTurnedAway)
{
    EXPECT_NEAR(hillshade(0, 0), std::sqrt(0.5), 1e-12);
    // Ground rising to the south-east faces the north-western light; its
    // normal (-1, 1, 1) / sqrt 3 against the light (-1/2, 1/2, 1/sqrt 2).
    EXPECT_NEAR(hillshade(1, -1), (1 + std::sqrt(0.5)) / std::sqrt(3.0), 1e-12);
    // A slope whose normal points at the light is lit fully.
    EXPECT_NEAR(hillshade(std::sqrt(0.5), -std::sqrt(0.5)), 1.0, 1e-12);
    // Ground rising steeply to the north-west is in shadow.
    EXPECT_EQ(hillshade(-1, 1), 0.0);
    EXPECT_LT(hillshade(-0.2, 0.2), hillshade(0, 0));
}

TEST(ElevationLabel, SignAndUnit)
{
    EXPECT_EQ(elevation_label(1039), "1039 m");
    EXPECT_EQ(elevation_label(0), "0 m");
    EXPECT_EQ(elevation_label(-2), "-2 m");
}

// ---------------------------------------------------------------------
// The panel's elevations.

// A 6 x 5 elevation raster (stride 20, so padding shows) stored bottom row
// first; rows[0] is the top row of the picture.
RasterImage elevation_raster(const std::vector<std::vector<int>>& rows)
{
    RasterImage raster;
    int height = static_cast<int>(rows.size());
    int width = static_cast<int>(rows[0].size());
    EXPECT_EQ(raster_create(raster_make_header(width, height), raster), 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) elevation_set(raster, x, height - 1 - y, rows[y][x]);
    }
    return raster;
}

TEST(ElevationPanel, BlockMeansTopRowFirstVoidsLeftOut)
{
    // Blocks of 2 x 2 cells (the fifth row goes with the last panel row).
    RasterImage raster = elevation_raster({{10, 20, -1, -1, 5, 5},
                                           {30, 40, -1, -1, 5, 9},
                                           {1, 1, 2, 2, 3, 3},
                                           {1, 1, 2, 2, 3, 3},
                                           {1, 1, 2, -1, -2, -2}});
    ElevationPanel panel = elevation_panel(raster_view(raster), 3, 2);
    ASSERT_EQ(panel.z.size(), 6u);
    EXPECT_DOUBLE_EQ(panel.z[0], 25.0);     // (10 + 20 + 30 + 40) / 4
    EXPECT_EQ(panel.z[1], VOID_CELL);       // every cell void
    EXPECT_DOUBLE_EQ(panel.z[2], 6.0);      // (5 + 5 + 5 + 9) / 4
    EXPECT_DOUBLE_EQ(panel.z[3], 1.0);
    EXPECT_DOUBLE_EQ(panel.z[4], 2.0);      // the void of the last row left out
    EXPECT_DOUBLE_EQ(panel.z[5], 8.0 / 6);  // (3 + 3 + 3 + 3 - 2 - 2) / 6
}

TEST(ElevationPanel, LargerThanTheRasterRepeatsCells)
{
    RasterImage raster = elevation_raster({{1, 2}, {3, 4}});
    ElevationPanel panel = elevation_panel(raster_view(raster), 4, 4);
    const double expected[] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    ASSERT_EQ(panel.z.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(panel.z[i], expected[i]) << "pixel " << i;
}

TEST(ElevationRangeTest, VoidsLeftOutNegativeKept)
{
    bool has_void = false;
    ElevationRange range = elevation_range(raster_view(elevation_raster({{5, -1, 7}, {-2, 900, 3}})), has_void);
    EXPECT_FALSE(range.empty);
    EXPECT_EQ(range.lowest, -2);
    EXPECT_EQ(range.highest, 900);
    EXPECT_TRUE(has_void);

    range = elevation_range(raster_view(elevation_raster({{-1, -1}})), has_void);
    EXPECT_TRUE(range.empty);
    EXPECT_TRUE(has_void);

    range = elevation_range(raster_view(elevation_raster({{4}})), has_void);
    EXPECT_EQ(range.lowest, 4);
    EXPECT_EQ(range.highest, 4);
    EXPECT_FALSE(has_void);

    // A raster large enough for bands on several threads: the extremes and
    // the one void in different bands, a band of voids alone, the same
    // result on one thread and on many.
    std::vector<std::vector<int>> rows(640, std::vector<int>(640, 50));
    rows[3][7] = 9000;
    rows[630][600] = -30;
    for (int y = 300; y < 400; ++y) rows[y].assign(640, -1);
    const RasterImage large = elevation_raster(rows);
    const char* saved = std::getenv(THREAD_COUNT_VARIABLE);
    const std::string before = saved ? saved : "";
    for (const char* threads : {"1", "7"}) {
        SCOPED_TRACE(threads);
        variable_set(THREAD_COUNT_VARIABLE, threads);
        range = elevation_range(raster_view(large), has_void);
        EXPECT_EQ(range.lowest, -30);
        EXPECT_EQ(range.highest, 9000);
        EXPECT_TRUE(has_void);
    }
    variable_set(THREAD_COUNT_VARIABLE, saved ? before.c_str() : nullptr);
}

// ---------------------------------------------------------------------
// A whole picture, read back with stb_image, a decoder apart from either
// of preview's writers.

struct Png {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    Color at(int x, int y) const
    {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Png png_read(const std::string& path)
{
    Png png;
    int channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load(path.c_str(), &png.width, &png.height, &channels, 3), stbi_image_free);
    if (!pixels) {
        ADD_FAILURE() << "not a PNG file, or it cannot be decoded: " << stbi_failure_reason();
        return png;
    }
    png.rgb.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(png.width) * png.height * 3);
    return png;
}

std::string raster_bytes(const RasterImage& raster)
{
    std::string bytes = tga_header_bytes(raster.header);
    for (int y = 0; y < raster.header.height; ++y) {
        bytes.append(reinterpret_cast<const char*>(&raster.pixels[static_cast<std::size_t>(y) * raster.row_stride]),
                     static_cast<std::size_t>(raster.header.width) * 3);
    }
    return bytes;
}

int run(const std::vector<std::string>& args)
{
    std::vector<char*> argv = {const_cast<char*>("preview")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    return preview_main(static_cast<int>(argv.size()), argv.data());
}

// A flat 6 x 5 terrain at 100 m with one void cell and one cell of 200 m,
// and a texture whose every pixel has a colour of its own, stored bottom
// row first as the chain stores it.
TEST(Picture, PanelsLegendAndVoid)
{
    TempDir dir;
    std::vector<std::vector<int>> rows(5, std::vector<int>(6, 100));
    rows[0][5] = -1;    // top right
    rows[4][0] = 200;   // bottom left
    dir.write("e.tga", raster_bytes(elevation_raster(rows)));
    RasterImage texture;
    ASSERT_EQ(raster_create(raster_make_header(6, 5), texture), 1);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            unsigned char bgr[3] = {static_cast<unsigned char>(10 * x), static_cast<unsigned char>(40 * y),
                                    200};
            raster_set_pixel(texture, x, y, bgr);
        }
    }
    dir.write("t.tga", raster_bytes(texture));

    ASSERT_EQ(run({"--width", "6", dir.path("e.tga"), dir.path("t.tga"), dir.path("p.png")}), PREVIEW_OK);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"e.tga", "p.png", "t.tga"}));
    Png png = png_read(dir.path("p.png"));
    ASSERT_EQ(png.width, 3 * 6 + 2 * PANEL_GAP);
    ASSERT_EQ(png.height, 5 + LEGEND_HEIGHT);

    const int texture_left = 6 + PANEL_GAP;
    const int overlay_left = 2 * (6 + PANEL_GAP);
    // The void cell, top right, in its own colour in the relief and the
    // overlay; the texture panel shows the texture there.
    expect_color(png.at(5, 0), VOID_COLOR);
    expect_color(png.at(overlay_left + 5, 0), VOID_COLOR);
    // Picture row 0 is the texture's last stored row: red 200, green
    // 40 * 4, blue 10 * x.
    expect_color(png.at(texture_left + 5, 0), {200, 160, 50});
    expect_color(png.at(texture_left + 2, 4), {200, 0, 20});
    // Flat ground away from the high cell: the lowest elevation's colour,
    // and the texture unchanged in the overlay.
    expect_color(png.at(3, 1), elevation_color(0.0));
    expect_color(png.at(overlay_left + 3, 1), {200, 120, 30});
    // The high cell's eastern neighbour faces away from the light: darker
    // than the texture; its northern neighbour faces it: brighter.
    Color away = png.at(overlay_left + 1, 4);
    Color facing = png.at(overlay_left, 3);
    EXPECT_LT(away.r, 200);
    EXPECT_GT(facing.r, 200);
    EXPECT_GT(facing.g, 40);
    // The gaps and the legend's background are white, the legend has ink
    // (the labels) and the colour bar's first column is the lowest colour.
    expect_color(png.at(6, 0), {255, 255, 255});
    expect_color(png.at(png.width - 1, png.height - 1), {255, 255, 255});
    expect_color(png.at(4, 5 + 6), elevation_color(0.0));
    bool ink = false;
    for (int y = 5 + 6 + 10; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) ink = ink || (png.at(x, y).r == 0 && png.at(x, y).g == 0);
    }
    EXPECT_TRUE(ink) << "no label in the legend";
}

// Without a texture the picture is the relief panel and its legend.
TEST(Picture, ReliefAloneDefaultWidth)
{
    TempDir dir;
    dir.write("e.tga", raster_bytes(elevation_raster({{1, 2, 3}, {4, 5, 6}})));
    ASSERT_EQ(run({dir.path("e.tga"), dir.path("p.png")}), PREVIEW_OK);
    Png png = png_read(dir.path("p.png"));
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 2 + LEGEND_HEIGHT);
}

// The panels are drawn in bands of rows, each shading its edge rows from
// its neighbours' elevations: a sloped terrain with voids, tall enough for
// many bands, gives the same picture on one thread and on several, and
// its relief pixels are those of the shading rule on the whole panel.
TEST(Picture, SameOnAnyNumberOfThreads)
{
    TempDir dir;
    const int width = 90;
    const int height = 70;
    std::vector<std::vector<int>> rows(height, std::vector<int>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) rows[y][x] = (x * x * 7 + y * y * 13 + x * y * 5) % 400;
    }
    for (int x = 10; x < 30; ++x) rows[35][x] = -1;
    dir.write("e.tga", raster_bytes(elevation_raster(rows)));
    RasterImage texture;
    ASSERT_EQ(raster_create(raster_make_header(2 * width, 2 * height), texture), 1);
    for (int y = 0; y < 2 * height; ++y) {
        for (int x = 0; x < 2 * width; ++x) {
            unsigned char bgr[3] = {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                    static_cast<unsigned char>(x ^ y)};
            raster_set_pixel(texture, x, y, bgr);
        }
    }
    dir.write("t.tga", raster_bytes(texture));

    const char* saved = std::getenv(THREAD_COUNT_VARIABLE);
    const std::string before = saved ? saved : "";
    std::string one_thread;
    for (const char* threads : {"1", "3", "16"}) {
        SCOPED_TRACE(threads);
        variable_set(THREAD_COUNT_VARIABLE, threads);
        ASSERT_EQ(run({dir.path("e.tga"), dir.path("t.tga"), dir.path("p.png")}), PREVIEW_OK);
        const std::string bytes = dir.read("p.png");
        if (one_thread.empty()) one_thread = bytes;
        EXPECT_TRUE(bytes == one_thread) << "the picture differs from the one drawn on one thread";
    }
    variable_set(THREAD_COUNT_VARIABLE, saved ? before.c_str() : nullptr);

    // The relief of a pixel on a band's edge, by the rule: the panel is the
    // raster's own size, so its elevations are the cells.
    Png png = png_read(dir.path("p.png"));
    ASSERT_EQ(png.width, 3 * width + 2 * PANEL_GAP);
    const double cell = 30.0;
    int lowest = 400;
    int highest = -1;
    for (const std::vector<int>& row : rows) {
        for (int value : row) {
            if (value < 0) continue;
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    for (int y : {0, 17, 18, 34, 36, 52, 53, height - 1}) {
        for (int x : {0, 5, width - 1}) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            auto z = [&](int u, int v) {
                u = std::clamp(u, 0, width - 1);
                v = std::clamp(v, 0, height - 1);
                return rows[v][u] < 0 ? rows[y][x] : rows[v][u];
            };
            const double shade = hillshade((z(x + 1, y) - z(x - 1, y)) / (2 * cell),
                                           (z(x, y - 1) - z(x, y + 1)) / (2 * cell));
            const double factor = 0.35 + 0.65 * shade / std::sqrt(0.5);
            const Color base = elevation_color(static_cast<double>(rows[y][x] - lowest) / (highest - lowest));
            auto channel = [factor](unsigned char value) {
                return static_cast<unsigned char>(std::min(255.0, value * factor + 0.5));
            };
            expect_color(png.at(x, y), {channel(base.r), channel(base.g), channel(base.b)});
        }
    }
}

}  // namespace

// The PNG made in bands on worker threads decodes to the picture's pixels
// and is the same file on any number of threads (one, a few, more than
// there are bands), for rows that compress and for noise, which is stored.
TEST(PngPictureWrite, BandsDecodeToThePixels)
{
    struct {
        int width = 37;
        int height = 300;
        std::vector<unsigned char> rgb;
    } picture;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        // The top half a pattern, the bottom half noise.
        picture.rgb[i] = i < picture.rgb.size() / 2 ? static_cast<unsigned char>((i * 7 + i / 111) & 0xFF)
                                                    : static_cast<unsigned char>(noise >> 24);
    }
    TempDir dir;
    std::string first_file;
    for (int threads : {1, 3, 64}) {
        SCOPED_TRACE(threads);
        FilePtr file = file_open(dir.path("p.png").c_str(), "wb");
        ASSERT_TRUE(file);
        std::string message;
        ASSERT_EQ(png_write_rgb(file.get(), picture.width, picture.height, picture.rgb.data(), threads, message), 1)
            << message;
        file.reset();
        Png png = png_read(dir.path("p.png"));
        EXPECT_EQ(png.width, picture.width);
        EXPECT_EQ(png.height, picture.height);
        EXPECT_TRUE(png.rgb == picture.rgb);
        const std::string bytes = dir.read("p.png");
        if (first_file.empty()) first_file = bytes;
        EXPECT_TRUE(bytes == first_file);
    }
}
