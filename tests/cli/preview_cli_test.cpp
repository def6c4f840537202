// preview_cli_test.cpp -- preview's command line: help and version, every
// exit code in the order of its checks, and what a failed run leaves.
#include "harness.h"
#include "raster.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char USAGE_LINE[] = "Usage: preview [--width N] elevation.tga [texture.tga] output.png\n";
const char TRY_HELP[] = "Try 'preview --help' for more information.\n";
const unsigned char PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The content of the older picture a failed run must leave alone.
const std::string OLD_PICTURE = "an older picture";

// A raster file of width x height whose pixels all hold elevation 100
// (64 00 00).
std::string raster_file(int width, int height)
{
    std::string file = tga_header_bytes(raster_make_header(width, height));
    for (int i = 0; i < width * height; ++i) file += std::string("\x64\x00\x00", 3);
    return file;
}

// The elevation raster e.tga (8 x 6) and the texture t.tga (10 x 12).
void inputs_write(const TempDir& dir)
{
    dir.write("e.tga", raster_file(8, 6));
    dir.write("t.tga", raster_file(10, 12));
}

// The width and height of a PNG file from its IHDR chunk (bytes 16 to 23,
// high byte first).
std::uint32_t be32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;           // the start of standard error
    std::vector<std::string> after;  // the folder's entries afterwards
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

// Every run has e.tga (8 x 6), t.tga (10 x 12), a folder "sub", a text file
// "notes.txt" and an older "old.png" in its folder.
const std::vector<std::string> INPUTS = {"e.tga", "notes.txt", "old.png", "sub", "t.tga"};

std::vector<std::string> with(std::vector<std::string> names, const std::string& name)
{
    names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// In the order of preview's checks; every failure leaves the folder as it
// was, the older picture included.
const ExitCase EXIT_CASES[] = {
    {"Relief", {"e.tga", "p.png"}, 0, "", with(INPUTS, "p.png")},
    {"ReliefAndTexture", {"e.tga", "t.tga", "p.png"}, 0, "", with(INPUTS, "p.png")},
    {"ReplacesOlderPicture", {"--width=20", "e.tga", "old.png"}, 0, "", INPUTS},
    {"ElevationMissing", {"none.tga", "old.png"}, 1, "preview: cannot open the elevation raster \"none.tga\": ",
     INPUTS},
    {"ElevationNotARaster", {"notes.txt", "old.png"}, 1,
     "preview: the elevation raster \"notes.txt\" is not a 24-bit uncompressed TGA file", INPUTS},
    {"ElevationIsAFolder", {"sub", "old.png"}, 1, "preview: cannot open the elevation raster \"sub\": ", INPUTS},
    {"TextureMissing", {"e.tga", "none.tga", "old.png"}, 2,
     "preview: cannot open the texture raster \"none.tga\": ", INPUTS},
    {"TextureNotARaster", {"e.tga", "notes.txt", "old.png"}, 2,
     "preview: the texture raster \"notes.txt\" is not a 24-bit uncompressed TGA file", INPUTS},
    {"TooLarge", {"--width", "16384", "e.tga", "t.tga", "old.png"}, 3, "preview: Refusing a raster of 49168 x ", INPUTS},
    {"OutputFolderMissing", {"e.tga", "no-such-folder/p.png"}, 4,
     "preview: cannot create \"no-such-folder/p.png\"\n", INPUTS},
    {"OutputIsAFolder", {"e.tga", "sub"}, 4, "preview: cannot create \"sub\"\n", INPUTS},
    {"NoArguments", {}, 10, "preview: missing file operand\n", INPUTS},
    {"OneName", {"e.tga"}, 10, "preview: missing file operand\n", INPUTS},
    {"FourNames", {"e.tga", "t.tga", "t.tga", "old.png"}, 10, "preview: too many file operands\n", INPUTS},
    {"UnknownOption", {"-r", "e.tga", "old.png"}, 10, "preview: unrecognized option '-r'\n", INPUTS},
    {"WidthMissing", {"e.tga", "old.png", "--width"}, 10, "preview: option '--width' requires an argument\n",
     INPUTS},
    {"WidthZero", {"--width", "0", "e.tga", "old.png"}, 10, "preview: invalid width '0'\n", INPUTS},
};

class PreviewExit : public testing::TestWithParam<ExitCase> {};

TEST_P(PreviewExit, CodeMessageAndFolder)
{
    const ExitCase& c = GetParam();
    TempDir dir;
    inputs_write(dir);
    dir.write("notes.txt", "not a raster\n");
    dir.write("old.png", OLD_PICTURE);
    std::filesystem::create_directory(dir.root() / "sub");

    ProgramRun run = run_program(PREVIEW_PATH, c.args, dir);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, c.err_start.size()), c.err_start) << run.err;
    if (c.exit_code == 10) {
        EXPECT_EQ(run.err, c.err_start + USAGE_LINE + TRY_HELP);
    }
    if (c.exit_code == 0) {
        EXPECT_EQ(run.err, "");
    }
    // No temporary file is left behind, whatever the outcome.
    EXPECT_EQ(dir.names(), c.after);
    if (c.exit_code != 0) {
        EXPECT_EQ(dir.read("old.png"), OLD_PICTURE) << "the older picture was changed";
        return;
    }
    std::string picture = dir.read(c.args.back());
    ASSERT_GT(picture.size(), 24u);
    EXPECT_EQ(picture.compare(0, 8, reinterpret_cast<const char*>(PNG_SIGNATURE), 8), 0) << "not a PNG file";
}

INSTANTIATE_TEST_SUITE_P(Codes, PreviewExit, testing::ValuesIn(EXIT_CASES),
                         [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// The picture's size: panels of --width pixels (default the raster's width,
// at most 800), as high as the raster's proportions make them, PANEL_GAP of 8
// between them and a legend of 34 rows below.
struct SizeCase {
    const char* name;
    std::vector<std::string> args;
    std::uint32_t width, height;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const SizeCase SIZE_CASES[] = {
    {"DefaultIsTheRasterWidth", {"e.tga", "p.png"}, 8, 6 + 34},
    {"WidthScalesHeight", {"--width", "80", "e.tga", "p.png"}, 80, 60 + 34},
    {"ThreePanels", {"--width=4", "e.tga", "t.tga", "p.png"}, 3 * 4 + 2 * 8, 3 + 34},
    {"DefaultAtMost800", {"wide.tga", "p.png"}, 800, 2 + 34},
};

class PreviewSize : public testing::TestWithParam<SizeCase> {};

TEST_P(PreviewSize, PictureSize)
{
    const SizeCase& c = GetParam();
    TempDir dir;
    inputs_write(dir);
    dir.write("wide.tga", raster_file(2000, 5));
    ProgramRun run = run_program(PREVIEW_PATH, c.args, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string png = dir.read("p.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), c.width);
    EXPECT_EQ(be32(png, 20), c.height);
}

INSTANTIATE_TEST_SUITE_P(Layout, PreviewSize, testing::ValuesIn(SIZE_CASES),
                         [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(PreviewInformation, HelpOnStandardOutput)
{
    TempDir dir;
    ProgramRun run = run_program(PREVIEW_PATH, {"--help"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(USAGE_LINE, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("  --width N "), std::string::npos);
    EXPECT_NE(run.out.find("Exit status:"), std::string::npos);
    EXPECT_TRUE(dir.names().empty());
}

TEST(PreviewInformation, Version)
{
    TempDir dir;
    ProgramRun run = run_program(PREVIEW_PATH, {"--version"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("preview 1.0 (the scenery tool chain)\n", 0), 0u) << run.out;
}

}  // namespace
