// tint_cli_test.cpp -- tint's command line, run as the batch job runs it.
#include "harness.h"
#include "raster.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A device on which every write fails, as on a full disk.
const char FULL_DEVICE[] = "/dev/full";

const char BANNER[] = "Solvane's TINT\n";
const char USAGE[] =
    "Version 4.0\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n"
    "\n"
    "To convert an elevation file into a colored texture using a palette file.\n"
    "\n"
    "Usage: tint parameters\n"
    "\n"
    "parameters (all mandatory):\n"
    "         (input file name): name of input elevation file (TGA)\n"
    "       (palette file name): name of palette file (TGA)\n"
    "        (output file name): name of output file (TGA)\n"
    "       (minimum elevation): elevation to get leftmost palette color\n"
    "       (maximum elevation): elevation to get rightmost palette color\n"
    "\n";

// One elevation as its three pixel bytes, low byte first (-1 is FF FF FF).
std::string elevation_bytes(std::int32_t value)
{
    unsigned char pixel[TGA_BYTES_PER_PIXEL];
    elevation_encode(pixel, value);
    return std::string(reinterpret_cast<const char*>(pixel), TGA_BYTES_PER_PIXEL);
}

// The colour of palette entry k: (k, 0x50 + k, 0xC0) in the first row.
std::string entry(int k)
{
    return std::string{static_cast<char>(k), static_cast<char>(0x50 + k), static_cast<char>(0xC0)};
}

// A palette of the given width and two rows; only the first stored row
// counts, so the second is filled with a colour no entry has.
std::string palette_file(int width)
{
    std::string file = tga_header_bytes(raster_make_header(width, 2));
    for (int k = 0; k < width; ++k) file += entry(k);
    for (int k = 0; k < width; ++k) file += std::string(3, '\x77');
    return file;
}

// A 5 x 2 elevation raster, its rows in stored order, with bit 5 of the
// image descriptor and an x origin set, which tint copies unchanged.
const std::int32_t ELEVATIONS[2][5] = {{-1, 100, 119, 120, 139}, {140, 179, 180, 200, 8388607}};

TGAFILEHEADER elevation_header()
{
    TGAFILEHEADER header = raster_make_header(5, 2);
    header.image_descriptor = TGA_TOP_FIRST;
    header.x_origin = 3;
    return header;
}

std::string elevation_file()
{
    std::string file = tga_header_bytes(elevation_header());
    for (const auto& row : ELEVATIONS) {
        for (std::int32_t e : row) file += elevation_bytes(e);
    }
    return file;
}

// ---------------------------------------------------------------------------
// Failures, in the order of the exit codes' checks.

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
};

const FailureCase FAILURE_CASES[] = {
    {"FourArguments", {"elev.tga", "palette.tga", "color.tga", "0"}, 10, USAGE},
    {"SixArguments", {"elev.tga", "palette.tga", "color.tga", "0", "8192", "1"}, 10, USAGE},
    {"PaletteAndInputMissing", {"missing.tga", "nopalette.tga", "color.tga", "0", "8192"}, 3,
     "Cannot read input file \"nopalette.tga\".\n"},
    {"PaletteRunLengthEncoded", {"elev.tga", "rle.tga", "color.tga", "0", "8192"}, 3,
     "Cannot read input file \"rle.tga\".\n"},
    {"PaletteOfWidthZero", {"elev.tga", "empty.tga", "color.tga", "0", "8192"}, 3,
     "Palette file \"empty.tga\" holds no colors.\n"},
    // A 32-bit palette is refused rather than read as 24-bit colours.
    {"PaletteOf32Bits", {"elev.tga", "deep.tga", "color.tga", "0", "8192"}, 3,
     "Cannot read input file \"deep.tga\".\n"},
    {"InputOf32Bits", {"deep.tga", "palette.tga", "color.tga", "0", "8192"}, 2,
     "Cannot read input file \"deep.tga\".\n"},
    {"InputMissing", {"missing.tga", "palette.tga", "color.tga", "0", "8192"}, 2,
     "Cannot read input file \"missing.tga\".\n"},
    {"InputTruncated", {"short.tga", "palette.tga", "color.tga", "0", "8192"}, 2,
     "Cannot read input file \"short.tga\".\n"},
    {"OutputCannotBeOpened", {"elev.tga", "palette.tga", "nofolder/color.tga", "0", "8192"}, 1,
     "Cannot open output file \"nofolder/color.tga\".\n"},
    {"OutputCannotBeWritten", {"elev.tga", "palette.tga", FULL_DEVICE, "0", "8192"}, 4,
     "Cannot write output file \"/dev/full\".\n"},
};

class TintFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(TintFailure, ReportsAndWritesNothing)
{
    const FailureCase& c = GetParam();
    // A full disk is played by the device that refuses every write.
    for (const std::string& arg : c.args) {
        if (arg == FULL_DEVICE && !std::filesystem::exists(FULL_DEVICE)) GTEST_SKIP() << "no " << FULL_DEVICE;
    }
    TempDir dir;
    dir.write("elev.tga", elevation_file());
    dir.write("short.tga", elevation_file().substr(0, elevation_file().size() - 1));
    dir.write("palette.tga", palette_file(5));
    TGAFILEHEADER rle = raster_make_header(1, 1);
    rle.image_type = 10;
    dir.write("rle.tga", tga_header_bytes(rle) + entry(0));
    dir.write("empty.tga", tga_header_bytes(raster_make_header(0, 3)));
    TGAFILEHEADER deep = raster_make_header(5, 1);
    deep.pixel_depth = 32;
    dir.write("deep.tga", tga_header_bytes(deep) + std::string(5 * 4, '\x40'));
    const std::vector<std::string> files = dir.names();

    const ProgramRun run = run_program(TINT_PATH, c.args, dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.names(), files);
}

INSTANTIATE_TEST_SUITE_P(Cases, TintFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Colouring

struct ColoringCase {
    const char* name;
    int palette_width;
    std::string minimum;
    std::string maximum;
    int indices[2][5];  // the colour of each pixel of ELEVATIONS
};

const ColoringCase COLORING_CASES[] = {
    // Bands of 20 from 100: -1 and 100-119 take 0, 120-139 1, 140-159 2,
    // 160-179 3, 180 and above 4.
    {"FiveBands", 5, "100", "200", {{0, 0, 0, 1, 1}, {2, 3, 4, 4, 4}}},
    // One colour for every elevation.
    {"OneColor", 1, "0", "8192", {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
    // Words count as 0: equal limits 0 and 0; -1 lies below and takes 0,
    // everything else lies above and takes the last colour.
    {"WordsCountAsZero", 3, "low", "high", {{0, 2, 2, 2, 2}, {2, 2, 2, 2, 2}}},
    // Equal limits 120: the limit itself takes the last colour.
    {"EqualLimits", 4, "120", "120", {{0, 0, 0, 3, 3}, {3, 3, 3, 3, 3}}},
    // The maximum below the minimum: below 150 colour 0, the rest colour 1.
    {"ReversedLimits", 2, "150", "-7", {{0, 0, 0, 0, 0}, {0, 1, 1, 1, 1}}},
    // Limits 4e9 apart (beyond 32 bits): W / 4e9 per unit, so every
    // elevation of the raster lies in the middle band, (2e9 + e) * 3 / 4e9
    // = 1.5 + a little.
    {"LimitsBeyondThirtyTwoBits", 3, "-2000000000", "2000000000",
     {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}}},
};

class TintColoring : public testing::TestWithParam<ColoringCase> {};

TEST_P(TintColoring, WritesHeaderAndColors)
{
    const ColoringCase& c = GetParam();
    TempDir dir;
    dir.write("elevation.tga", elevation_file());
    dir.write("palette.tga", palette_file(c.palette_width));

    const ProgramRun run =
        run_program(TINT_PATH, {"elevation.tga", "palette.tga", "color.tga", c.minimum, c.maximum}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"color.tga", "elevation.tga", "palette.tga"}));

    std::string expected = tga_header_bytes(elevation_header());
    for (const auto& row : c.indices) {
        for (int k : row) expected += entry(k);
    }
    EXPECT_EQ(dir.read("color.tga"), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TintColoring, testing::ValuesIn(COLORING_CASES),
                         [](const testing::TestParamInfo<ColoringCase>& info) {
                             return std::string(info.param.name);
                         });

// Inputs at the edges of what tint takes: an ID field is passed over and not
// copied, a raster without pixels gives a header alone, and a raster above
// the pixel limit is refused before anything is written.
struct EdgeCase {
    const char* name;
    std::string input;
    EnvChanges env;
    int exit_code;
    std::string err;
    std::string output;  // empty: no output file
};

std::string with_id_field(const std::string& file, const std::string& field)
{
    std::string out = file;
    out[0] = static_cast<char>(field.size());
    return out.insert(TGA_HEADER_SIZE, field);
}

std::string colored_elevations()
{
    std::string out = tga_header_bytes(elevation_header());
    for (int k : {0, 0, 0, 1, 1, 2, 3, 4, 4, 4}) out += entry(k);
    return out;
}

const EdgeCase EDGE_CASES[] = {
    {"IdFieldPassedOver", with_id_field(elevation_file(), "made by hand"), {}, 0, "", colored_elevations()},
    {"WidthZero", tga_header_bytes(raster_make_header(0, 5)), {}, 0, "",
     tga_header_bytes(raster_make_header(0, 5))},
    {"HeightZero", tga_header_bytes(raster_make_header(0, 0)), {}, 0, "",
     tga_header_bytes(raster_make_header(0, 0))},
    {"AboveThePixelLimit", elevation_file(), {{"SCENERY_MAX_PIXELS", "9"}}, 5,
     "Refusing a raster of 5 x 2 pixels: more than 9 pixels (SCENERY_MAX_PIXELS raises the limit).\n", ""},
    {"AtThePixelLimit", elevation_file(), {{"SCENERY_MAX_PIXELS", "10"}}, 0, "", colored_elevations()},
};

class TintEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(TintEdge, ColorsOrRefuses)
{
    const EdgeCase& c = GetParam();
    TempDir dir;
    dir.write("elevation.tga", c.input);
    dir.write("palette.tga", palette_file(5));
    const ProgramRun run =
        run_program(TINT_PATH, {"elevation.tga", "palette.tga", "color.tga", "100", "200"}, dir, c.env);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, c.err);
    if (c.output.empty()) {
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"elevation.tga", "palette.tga"}));
    } else {
        EXPECT_EQ(dir.read("color.tga"), c.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TintEdge, testing::ValuesIn(EDGE_CASES),
                         [](const testing::TestParamInfo<EdgeCase>& info) {
                             return std::string(info.param.name);
                         });

// The batch job colours in place of a previous run's output: an existing
// output file is overwritten whole.
TEST(Tint, OverwritesALongerOutput)
{
    TempDir dir;
    dir.write("elevation.tga", elevation_file());
    dir.write("palette.tga", palette_file(5));
    dir.write("color.tga", std::string(1000, 'x'));
    const ProgramRun run =
        run_program(TINT_PATH, {"elevation.tga", "palette.tga", "color.tga", "100", "200"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(dir.read("color.tga").size(), 18u + 5 * 2 * 3);
}

// The output may name the input: the colours replace the elevations once
// they are complete, the same bytes as into a file of another name.
TEST(Tint, InPlaceReplacesItsInput)
{
    TempDir dir;
    dir.write("elevation.tga", elevation_file());
    dir.write("palette.tga", palette_file(5));
    const ProgramRun apart =
        run_program(TINT_PATH, {"elevation.tga", "palette.tga", "color.tga", "100", "200"}, dir);
    ASSERT_EQ(apart.exit_code, 0) << apart.err;
    const ProgramRun in_place =
        run_program(TINT_PATH, {"elevation.tga", "palette.tga", "elevation.tga", "100", "200"}, dir);
    EXPECT_EQ(in_place.exit_code, 0) << in_place.err;
    EXPECT_EQ(dir.read("elevation.tga"), dir.read("color.tga"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"color.tga", "elevation.tga", "palette.tga"}));
}

// The number of worker threads changes no byte: an odd raster of several
// bands, elevations on both sides of the limits.
TEST(Tint, SameBytesWhateverTheThreads)
{
    const TGAFILEHEADER header = raster_make_header(613, 457);
    std::string input = tga_header_bytes(header);
    for (int y = 0; y < 457; ++y) {
        for (int x = 0; x < 613; ++x) input += elevation_bytes((x * 37 + y * 11) % 9000 - 500);
    }
    std::string palette = tga_header_bytes(raster_make_header(97, 1));
    for (int k = 0; k < 97; ++k) palette += std::string{static_cast<char>(k), static_cast<char>(2 * k), static_cast<char>(255 - k)};
    std::string expected;
    for (const char* threads : {"1", "2", "3", "16"}) {
        TempDir dir;
        dir.write("elevation.tga", input);
        dir.write("palette.tga", palette);
        const ProgramRun run = run_program(TINT_PATH, {"elevation.tga", "palette.tga", "color.tga", "0", "8192"}, dir,
                                           {{"SCENERY_THREADS", threads}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string bytes = dir.read("color.tga");
        ASSERT_EQ(bytes.size(), input.size());
        if (expected.empty()) expected = bytes;
        EXPECT_EQ(bytes, expected) << threads << " threads";
    }
}

}  // namespace
