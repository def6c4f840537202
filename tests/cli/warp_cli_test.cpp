// warp_cli_test.cpp -- warp's command line, run as the batch job and relief
// run it.
#include "harness.h"
#include "raster.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <functional>
#include <string>
#include <vector>

namespace {

// A device on which every write fails, as on a full disk.
const char FULL_DEVICE[] = "/dev/full";

const char BANNER[] = "Solvane's WARP\n";
const char USAGE[] =
    "Version 4.0\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n"
    "\nTo morph a TGA file using an affine transformation by four control points.\n"
    "\nUsage: warp parameters\n\nparameters (all mandatory):\n"
    "         (input file name): name of input file (TGA)\n"
    "        (output file name): name of output file (TGA)\n"
    "                     (xUL): x coordinate of upper left reference point\n"
    "                     (yUL): y coordinate of upper left reference point\n"
    "                     (xUR): x coordinate of upper right reference point\n"
    "                     (yUR): y coordinate of upper right reference point\n"
    "                     (xLL): x coordinate of lower left reference point\n"
    "                     (yLL): y coordinate of lower left reference point\n"
    "                     (xLR): x coordinate of lower right reference point\n"
    "                     (yLR): y coordinate of lower right reference point\n"
    "                  (nWidth): width of output file in pixels\n"
    "                 (nHeight): height of output file in pixels\n"
    "\nif xUL, yUL, xUR, yUR, xLL, yLL, xLR, yLR are all set to zero,\n"
    "the current corner points of the file will be selected.\n";

using PixelRule = std::function<std::string(int x, int y)>;

// A TGA file: the header's 18 bytes, then the rows in stored order.
std::string tga_file(const TGAFILEHEADER& header, const PixelRule& pixel)
{
    std::string file = tga_header_bytes(header);
    for (int y = 0; y < header.height; ++y) {
        for (int x = 0; x < header.width; ++x) file += pixel(x, y);
    }
    return file;
}

// Every pixel different, and its bytes tell where it came from:
// (x, y, 0xA5).
std::string marked_pixel(int x, int y)
{
    return std::string{static_cast<char>(x), static_cast<char>(y), static_cast<char>(0xA5)};
}

// The asymmetric 6 x 5 raster of the chain's own making.
std::string six_by_five()
{
    return tga_file(raster_make_header(6, 5), marked_pixel);
}

std::vector<std::string> args_of(const std::string& input, const std::string& output,
                                 const std::vector<std::string>& numbers)
{
    std::vector<std::string> args = {input, output};
    args.insert(args.end(), numbers.begin(), numbers.end());
    return args;
}

const std::vector<std::string> EIGHT_ZEROS = {"0", "0", "0", "0", "0", "0", "0", "0"};

std::vector<std::string> zeros_and_size(const std::string& width, const std::string& height)
{
    std::vector<std::string> numbers = EIGHT_ZEROS;
    numbers.push_back(width);
    numbers.push_back(height);
    return numbers;
}

// ---------------------------------------------------------------------------
// Failures, in the order of the exit codes' checks.

struct FailureCase {
    const char* name;
    std::vector<std::string> args;  // in.tga holds the 6 x 5 raster
    int exit_code;
    std::string err;
};

const FailureCase FAILURE_CASES[] = {
    {"ElevenArguments",
     {"in.tga", "out.tga", "0", "0", "0", "0", "0", "0", "0", "0", "6"}, 10, USAGE},
    {"ThirteenArguments",
     {"in.tga", "out.tga", "0", "0", "0", "0", "0", "0", "0", "0", "6", "5", "1"}, 10, USAGE},
    {"NegativeWidth", args_of("in.tga", "out.tga", zeros_and_size("-1", "5")), 10, USAGE},
    {"HeightAbove65535", args_of("in.tga", "out.tga", zeros_and_size("6", "65536")), 10, USAGE},
    {"InputMissing", args_of("missing.tga", "out.tga", zeros_and_size("6", "5")), 2,
     "Cannot read input file \"missing.tga\".\n"},
    {"InputRunLengthEncoded", args_of("rle.tga", "out.tga", zeros_and_size("6", "5")), 2,
     "Cannot read input file \"rle.tga\".\n"},
    {"InputTruncated", args_of("short.tga", "out.tga", zeros_and_size("6", "5")), 2,
     "Cannot read input file \"short.tga\".\n"},
    // 32 bits per pixel would be cut into the wrong bytes: refused.
    {"InputOf32Bits", args_of("deep.tga", "out.tga", zeros_and_size("6", "5")), 2,
     "Cannot read input file \"deep.tga\".\n"},
    // 16385 x 16385 is above 2^28 pixels.
    {"OutputAboveThePixelLimit", args_of("in.tga", "out.tga", zeros_and_size("16385", "16385")), 4,
     "Refusing a raster of 16385 x 16385 pixels: more than 268435456 pixels (SCENERY_MAX_PIXELS raises "
     "the limit).\n"},
    {"ZeroWidthIsIndefiniteInX", args_of("in.tga", "out.tga", zeros_and_size("0", "5")), 0,
     "Indefinite solution in x.\n"},
    {"ZeroHeightIsIndefiniteInX", args_of("in.tga", "out.tga", zeros_and_size("6", "0")), 0,
     "Indefinite solution in x.\n"},
    {"OutputCannotBeOpened", args_of("in.tga", "nofolder/out.tga", zeros_and_size("6", "5")), 1,
     "Cannot open output file \"nofolder/out.tga\".\n"},
    {"OutputCannotBeWritten", args_of("in.tga", FULL_DEVICE, zeros_and_size("6", "5")), 3,
     "Cannot write output file \"/dev/full\".\n"},
};

class WarpFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WarpFailure, ReportsAndWritesNothing)
{
    const FailureCase& c = GetParam();
    // A full disk is played by the device that refuses every write.
    for (const std::string& arg : c.args) {
        if (arg == FULL_DEVICE && !std::filesystem::exists(FULL_DEVICE)) GTEST_SKIP() << "no " << FULL_DEVICE;
    }
    TempDir dir;
    const std::string input = six_by_five();
    dir.write("in.tga", input);
    TGAFILEHEADER rle = raster_make_header(6, 5);
    rle.image_type = 10;
    dir.write("rle.tga", tga_file(rle, marked_pixel));
    dir.write("short.tga", input.substr(0, input.size() - 1));
    TGAFILEHEADER deep = raster_make_header(6, 5);
    deep.pixel_depth = 32;
    dir.write("deep.tga", tga_header_bytes(deep) + std::string(6 * 5 * 4, '\x11'));

    const ProgramRun run = run_program(WARP_PATH, c.args, dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"deep.tga", "in.tga", "rle.tga", "short.tga"}));
    EXPECT_EQ(dir.read("in.tga"), input);
}

INSTANTIATE_TEST_SUITE_P(Cases, WarpFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// The indefinite case leaves a file named twice as it was, so the batch job
// goes on with the unrectified raster.
TEST(Warp, IndefiniteInPlaceLeavesTheFile)
{
    TempDir dir;
    dir.write("txt.tga", six_by_five());
    const ProgramRun run = run_program(WARP_PATH, args_of("txt.tga", "txt.tga", zeros_and_size("0", "0")), dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "Indefinite solution in x.\n");
    EXPECT_EQ(dir.read("txt.tga"), six_by_five());
}

// ---------------------------------------------------------------------------
// Rectifications

// Eight zeros and the input's own size map every pixel onto itself: the
// output file is the input file, header included.  Words count as 0.
TEST(Warp, IdentityCopiesTheFile)
{
    const std::vector<std::vector<std::string>> spellings = {
        zeros_and_size("6", "5"),
        {"x", "y", "-", "+", "", " ", "zero", "none", "6", "5"},
    };
    for (const auto& numbers : spellings) {
        TempDir dir;
        dir.write("in.tga", six_by_five());
        const ProgramRun run = run_program(WARP_PATH, args_of("in.tga", "out.tga", numbers), dir);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, BANNER);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.tga", "out.tga"}));
        EXPECT_EQ(dir.read("out.tga"), six_by_five());
    }
}

// An ID field after the header is passed over, and the output has none:
// the identity gives the raster without it.
TEST(Warp, IdFieldIsPassedOver)
{
    TempDir dir;
    std::string input = six_by_five();
    input[0] = 4;
    input.insert(TGA_HEADER_SIZE, "IDID");
    dir.write("in.tga", input);
    const ProgramRun run = run_program(WARP_PATH, args_of("in.tga", "in.tga", zeros_and_size("6", "5")), dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("in.tga"), six_by_five());
}

// Twice the size: output (j, i) takes input ((j + 1) / 2, (i + 1) / 2) (half
// rounded up).  The rightmost column maps to column 3 = Win, outside, and
// repeats its left neighbour; the last stored row maps to row 2 = Hin and
// repeats input (2, 1), the last pixel read.  The header is the input's
// with only width and height replaced, image descriptor and origin kept.
TEST(Warp, DoubleSizeInPlace)
{
    TGAFILEHEADER header = raster_make_header(3, 2);
    header.image_descriptor = TGA_TOP_FIRST;
    header.x_origin = 7;
    header.color_map_entry_size = 0;
    TempDir dir;
    dir.write("color.tga", tga_file(header, marked_pixel));

    const ProgramRun run = run_program(WARP_PATH, args_of("color.tga", "color.tga", zeros_and_size("6", "4")), dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"color.tga"}));

    TGAFILEHEADER expected_header = header;
    expected_header.width = 6;
    expected_header.height = 4;
    const std::string expected = tga_file(expected_header, [](int j, int i) {
        if (i == 3) return marked_pixel(2, 1);
        if (j == 5) j = 4;
        return marked_pixel((j + 1) / 2, (i + 1) / 2);
    });
    EXPECT_EQ(dir.read("color.tga"), expected);
}

// The twelve arguments as relief passes them: the same path twice, four
// corners and the raster's own size.  Corners (5, 0) (-1, 0) (5, 5) (-1, 5)
// give X = 5 - u and Y = v, a mirror: output (j, i) takes input (5 - j, i).
TEST(Warp, MirrorInPlaceAsReliefStartsIt)
{
    TempDir dir;
    dir.write("elevation.tga", six_by_five());
    const ProgramRun run = run_program(
        WARP_PATH,
        {"elevation.tga", "elevation.tga", "5", "0", "-1", "0", "5", "5", "-1", "5", "6", "5"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"elevation.tga"}));
    const std::string expected =
        tga_file(raster_make_header(6, 5), [](int j, int i) { return marked_pixel(5 - j, i); });
    EXPECT_EQ(dir.read("elevation.tga"), expected);
}

// Control points far outside the input: no output pixel finds a source, the
// working colour stays black, and the output is still written.
TEST(Warp, ControlPointsOutsideGiveBlack)
{
    TempDir dir;
    dir.write("in.tga", six_by_five());
    const ProgramRun run = run_program(
        WARP_PATH,
        {"in.tga", "out.tga", "100", "100", "200", "100", "100", "200", "200", "200", "4", "3"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("out.tga"),
              tga_file(raster_make_header(4, 3), [](int, int) { return std::string(3, '\0'); }));
}

// The number of worker threads changes no byte: a raster of several bands,
// of odd size, mapped partly outside itself so that long runs repeat the
// working colour across rows and bands, in place and into a new file.
TEST(Warp, SameBytesWhateverTheThreads)
{
    const TGAFILEHEADER header = raster_make_header(701, 517);
    const std::string input = tga_file(header, [](int x, int y) {
        return std::string{static_cast<char>(x * 7 + y), static_cast<char>(y * 3), static_cast<char>(x ^ y)};
    });
    const std::vector<std::string> numbers = {"-90", "40", "760", "-30", "20", "600", "690", "480", "643", "509"};
    std::string expected;
    for (const char* threads : {"1", "2", "3", "16"}) {
        for (bool in_place : {false, true}) {
            TempDir dir;
            dir.write("txt.tga", input);
            const char* output = in_place ? "txt.tga" : "out.tga";
            const ProgramRun run =
                run_program(WARP_PATH, args_of("txt.tga", output, numbers), dir, {{"SCENERY_THREADS", threads}});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            const std::string bytes = dir.read(output);
            ASSERT_EQ(bytes.size(), 18u + 643u * 509u * 3u);
            if (expected.empty()) expected = bytes;
            EXPECT_EQ(bytes, expected) << threads << " threads" << (in_place ? ", in place" : "");
        }
    }
}

// ---------------------------------------------------------------------------
// Inputs without pixels: a raster of width 0 has no column to read, so every
// output pixel keeps the black working colour, even where the mapped
// position lies between -1 and 0 (truncated to 0).  A raster of rows
// without columns is refused by the raster loader.

struct EmptyInputCase {
    const char* name;
    int width;                         // of in.tga, a header and its rows
    int height;
    std::vector<std::string> numbers;  // the ten numbers
    int exit_code;
    std::string err;
    int out_width;                     // of the black out.tga; -1: none written
    int out_height;
};

const std::vector<std::string> CORNERS_NEAR_ZERO = {"-1", "1", "1", "0", "2", "3", "0", "2", "23", "19"};

const EmptyInputCase EMPTY_INPUT_CASES[] = {
    {"NoPixels", 0, 0, CORNERS_NEAR_ZERO, 0, "", 23, 19},
    {"NoPixelsDefaultCorners", 0, 0, zeros_and_size("4", "3"), 0, "", 4, 3},
    {"NoColumns", 0, 5, CORNERS_NEAR_ZERO, 0, "", 23, 19},
    {"NoRowsIsRefused", 6, 0, CORNERS_NEAR_ZERO, 2, "Cannot read input file \"in.tga\".\n", -1, -1},
};

class WarpEmptyInput : public testing::TestWithParam<EmptyInputCase> {};

TEST_P(WarpEmptyInput, KeepsTheWorkingColour)
{
    const EmptyInputCase& c = GetParam();
    TempDir dir;
    const std::string input = tga_file(raster_make_header(c.width, c.height), marked_pixel);
    dir.write("in.tga", input);
    const ProgramRun run = run_program(WARP_PATH, args_of("in.tga", "out.tga", c.numbers), dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.read("in.tga"), input);
    if (c.out_width < 0) {
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.tga"}));
        return;
    }
    EXPECT_EQ(dir.read("out.tga"), tga_file(raster_make_header(c.out_width, c.out_height),
                                            [](int, int) { return std::string(3, '\0'); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, WarpEmptyInput, testing::ValuesIn(EMPTY_INPUT_CASES),
                         [](const testing::TestParamInfo<EmptyInputCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
