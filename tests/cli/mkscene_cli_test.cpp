// Black-box tests of mkscene: the whole SCY file of two sceneries, and every
// exit code in the order of its checks.
#include "harness.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Runs the mkscene program in temporary folders and compares its exit code, standard output,
// standard error and the files it leaves with fixed expectations. Two tables drive the
// parameterized tests: one pairs input headers with the complete SCY text, the other pairs damaged
// inputs or arguments with an exit code and a message. Both build their inputs from bare TGA
// headers, so a case states just the sizes and type fields that matter to it. A last test checks
// that an SCY file already in the folder survives a failed run.
const std::string BANNER = "Solvane's MKSCENE\n";

// Compared as a whole with standard error, so a change of a single space in the program's usage
// text fails the argument cases.
const std::string USAGE =
    "Version 4.0\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n"
    "\n"
    "To write a standard SCY scenery file.\n"
    "\n"
    "Usage: mkscene parameters\n"
    "\n"
    "parameters (all mandatory):\n"
    "     (elevation file name): name of elevation file (TGA)\n"
    "       (texture file name): name of texture file (TGA)\n"
    "       (scenery file name): name of output file (SCY)\n";

using Names = std::vector<std::string>;

// An 18-byte TGA header; only the tested fields and the sizes are set.
std::string header(int width, int height, int color_map_type = 0, int image_type = 2)
{
    // The defaults, no colour map and image type 2 (uncompressed true colour), describe a file
    // mkscene accepts; a failure case overrides one of them, such as type 10 for run-length data.
    TGAFILEHEADER h = raster_make_header(width, height);
    h.color_map_type = static_cast<std::uint8_t>(color_map_type);
    h.image_type = static_cast<std::uint8_t>(image_type);
    h.color_map_entry_size = 0;
    return tga_header_bytes(h);
}

// The SCY file with its computed values, each line ended by CR LF.
std::string scy_file(const std::string& x, const std::string& y, const std::string& z,
                     const std::string& scale_x, const std::string& scale_y,
                     const std::string& scale_z)
{
    // The position appears twice, under the keys ending in A and in E, and scale_z likewise under
    // ZA and ZE, so one argument changes two lines. The order of the lines counts, because the
    // test compares the whole text.
    const std::vector<std::string> lines = {
        "[Param]", "BeobXA=" + x, "BeobYA=" + y, "BeobZA=" + z, "RichtungA=0.0", "NeigungA=-32",
        "BrennA=500.0", "VerkantenA=0.0", "BeobXE=" + x, "BeobYE=" + y, "BeobZE=" + z,
        "RichtungE=0.0", "NeigungE=-32", "BrennE=500.0", "VerkantenE=0.0", "Bildanzahl=1",
        "Offset=0", "StartbildNr=0", "EndbildNr=0", "LichtX=-1.0", "LichtY=1.0", "LichtZ=-2.0",
        "NebelA=10000.0", "NebelE=10000.0", "Traegheit=0.0", "AusgabeTGA=1", "AusgabeYUV=0",
        "AusDateiname=image%03d.tga", "TDateiVerwenden=1", "TDateiname=texture.tga",
        "HDateiname=elevation.tga", "HDateiSkalaX=" + scale_x, "HDateiSkalaY=" + scale_y,
        "HDateiSkalaZA=" + scale_z, "HDateiSkalaZE=" + scale_z, "MDateiVerwenden=0",
        "MaskenDateiName=", "AusBreite=640", "AusHoehe=480", "AusAuflX=64", "AusAuflY=64",
        "HintergrundVerwenden=0", "GenauRechnen=1", "Hintergrund=0", "Rundflug=0",
        "HoeheUeberBoden=50.0", "VerkantenFaktor=5.0", "Voraussicht=50.0", "Recorder=0"};
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The expected position follows the texture alone: for 1024 x 768, x is 1024 / 2 = 512, y is -768
// / 2 = -384 and z is 384. The elevation size enters through the scales. Apart from one elevation
// file, the inputs end after the header, so a run must succeed without pixel data.
struct SceneCase {
    const char* name;
    std::string elevation, texture;
    std::string expected;
};

// GoogleTest finds this overload through the type's namespace; without it a failure would print
// the raw bytes of the struct.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

// Values worked out by hand: 1200 / 2 = 600, 1200 / 1201 = 0.99917 to five
// decimals; 1024 / 256 = 768 / 192 = 4.
const SceneCase SCENE_CASES[] = {
    {"Texture1200Elevation1201", header(1201, 1201), header(1200, 1200),
     scy_file("600.00", "-600.00", "600.00", "0.99917", "0.99917", "0.011")},
    {"Texture1024x768Elevation256x192", header(256, 192) + std::string(256 * 192 * 3, '\7'),
     header(1024, 768), scy_file("512.00", "-384.00", "384.00", "4.00000", "4.00000", "0.033")},
};

class MkSceneWrite : public testing::TestWithParam<SceneCase> {};

// The file always names texture.tga and elevation.tga, whatever names the
// command line gives.
TEST_P(MkSceneWrite, WritesTheWholeScyFile)
{
    const SceneCase& c = GetParam();
    TempDir dir;
    dir.write("dem.tga", c.elevation);
    dir.write("photo.tga", c.texture);
    ProgramRun run = run_program(MKSCENE_PATH, {"dem.tga", "photo.tga", "scene.scy"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "");
    // The list is exact, so a stray temporary file fails the test too.
    EXPECT_EQ(dir.names(), (Names{"dem.tga", "photo.tga", "scene.scy"}));
    EXPECT_EQ(dir.read("scene.scy"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, MkSceneWrite, testing::ValuesIn(SCENE_CASES),
                         [](const testing::TestParamInfo<SceneCase>& info) {
                             // GoogleTest makes this part of the test's name, so each case name
                             // must be unique and hold no spaces or punctuation.
                             return std::string(info.param.name);
                         });

struct FailureCase {
    const char* name;
    std::string elevation, texture;  // written when not empty
    std::vector<std::string> args;
    // The codes do not rise in the order of the checks: 10 for the arguments comes first, then 3
    // for the elevation file, 2 for the texture, 4 for an empty elevation raster, and 1 and 5 for
    // opening and writing the output.
    int exit_code;
    std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> ARGS = {"e.tga", "t.tga", "scene.scy"};
// Must stay above FAILURE_CASES, as ARGS must: objects in one source file are initialized in order
// of definition, and the table copies both. Cutting this 18-byte header to 17 bytes gives the
// short elevation file.
const std::string GOOD = header(4, 3);

// In the order of mkscene's checks.
const FailureCase FAILURE_CASES[] = {
    {"NoArguments", GOOD, GOOD, {}, 10, USAGE},
    {"FourArguments", GOOD, GOOD, {"e.tga", "t.tga", "scene.scy", "x"}, 10, USAGE},
    {"ElevationMissing", "", GOOD, ARGS, 3, "Cannot read elevation file \"e.tga\".\n"},
    {"ElevationShort", GOOD.substr(0, 17), GOOD, ARGS, 3,
     "Cannot read elevation file \"e.tga\".\n"},
    {"ElevationWithColorMap", header(4, 3, 1), GOOD, ARGS, 3,
     "Cannot read elevation file \"e.tga\".\n"},
    {"ElevationRunLength", header(4, 3, 0, 10), "", ARGS, 3,
     "Cannot read elevation file \"e.tga\".\n"},
    {"TextureMissing", GOOD, "", ARGS, 2, "Cannot read texture file \"t.tga\".\n"},
    {"TextureRunLength", GOOD, header(4, 3, 0, 10), ARGS, 2,
     "Cannot read texture file \"t.tga\".\n"},
    {"ElevationWidthZero", header(0, 3), GOOD, ARGS, 4,
     "Elevation file \"e.tga\" has no pixels (width 0, height 3).\n"},
    {"ElevationHeightZero", header(5, 0), GOOD, ARGS, 4,
     "Elevation file \"e.tga\" has no pixels (width 5, height 0).\n"},
    {"ScyFolderMissing", GOOD, GOOD, {"e.tga", "t.tga", "no/scene.scy"}, 1,
     "Cannot open SCY file \"no/scene.scy\".\n"},
#ifdef __linux__
    // Every write to this device fails as on a full disk.
    {"ScyWriteFails", GOOD, GOOD, {"e.tga", "t.tga", "/dev/full"}, 5,
     "Cannot write output file \"/dev/full\".\n"},
#endif
};

class MkSceneFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(MkSceneFailure, ReportsAndWritesNoScyFile)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    // Collects just the inputs written below, in alphabetical order, since the vectors are
    // compared element by element.
    Names names;
    if (!c.elevation.empty()) {
        dir.write("e.tga", c.elevation);
        names.push_back("e.tga");
    }
    // ElevationRunLength leaves the texture out as well, yet expects code 3, which proves that the
    // elevation file is checked first.
    if (!c.texture.empty()) {
        dir.write("t.tga", c.texture);
        names.push_back("t.tga");
    }
    ProgramRun run = run_program(MKSCENE_PATH, c.args, dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, BANNER);
    // Equality, not a search, so a run that went on to a second message after the first failed
    // check would not pass.
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.names(), names);
}

INSTANTIATE_TEST_SUITE_P(Checks, MkSceneFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// A failed run leaves an existing SCY file as it was.
TEST(MkSceneKeeps, ExistingScyFileOnFailure)
{
    TempDir dir;
    // Readable but without pixels, so the run gets past reading both inputs and stops with code 4.
    // Opening the output for writing before that check would already have emptied scene.scy.
    dir.write("e.tga", header(0, 0));
    dir.write("t.tga", GOOD);
    dir.write("scene.scy", "old\r\n");
    ProgramRun run = run_program(MKSCENE_PATH, ARGS, dir);
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(dir.read("scene.scy"), "old\r\n");
}

}  // namespace
