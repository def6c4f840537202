// solvane_cli_test.cpp -- the renderer's command line: every exit code in
// the order of its checks with what a failed run leaves, the SCY file's
// warnings, a flight of three frames, and bytes that do not depend on the
// number of threads.
#include "harness.h"
#include "raster.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Only the NoOperand case spells these two lines out. The other usage cases stop after their own
// message, which is enough because the failure test compares just the start of standard error.
const char TRY_HELP[] = "Usage: solvane [OPTION]... SCENE.SCY [-final]\nTry 'solvane --help' for more information.\n";

// A raster of width x height whose pixel (i, j) holds the three bytes
// bytes(i, j) packs, low byte first.
template <class Bytes>
std::string raster_file(int width, int height, Bytes bytes)
{
    // Rows follow the header in stored order with no padding, so the file is TGA_HEADER_SIZE + 3 *
    // width * height bytes long.
    std::string file = tga_header_bytes(raster_make_header(width, height));
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            // Kept unsigned so that the shifts and masks below are plain bit arithmetic: 0x2060C0
            // is written as the bytes C0 60 20.
            const unsigned value = bytes(i, j);
            file += static_cast<char>(value & 0xFF);
            file += static_cast<char>((value >> 8) & 0xFF);
            file += static_cast<char>((value >> 16) & 0xFF);
        }
    }
    return file;
}

// Hills of 0 to 90 over 12 x 10 samples, and a texture of 30 x 25 pixels
// in stripes, 2.5 texture pixels a sample.
std::string elevation_file()
{
    // The largest sum is 11 * 17 + 9 * 29 = 448, and 448 % 91 = 84. Every height stays below 91,
    // so it fits the pixel's low byte and the other two bytes are 0.
    return raster_file(12, 10, [](int i, int j) { return static_cast<unsigned>((i * 17 + j * 29) % 91); });
}

std::string texture_file()
{
    // Each stripe is three pixels wide. Adding j makes the rows differ too, and with j at most 24
    // the low byte reaches only 0xC0 + 24 = 0xD8, so nothing carries into the next colour byte.
    return raster_file(30, 25, [](int i, int j) { return (i / 3 % 2 ? 0x30A040u : 0x2060C0u) + j; });
}

using Changes = std::vector<std::pair<std::string, std::string>>;

// A scenery file as mkscene writes it for these rasters, with a small
// picture; each change replaces its key's value in place, or comes last
// when the file has no such key.
std::string scy_file(const Changes& changes = {})
{
    std::string text =
        "[Param]\r\nBeobXA=15.00\r\nBeobYA=-12.50\r\nBeobZA=12.50\r\nRichtungA=0.0\r\nNeigungA=-32\r\n"
        "BrennA=40.0\r\nVerkantenA=0.0\r\nBeobXE=15.00\r\nBeobYE=-12.50\r\nBeobZE=12.50\r\n"
        "RichtungE=0.0\r\nNeigungE=-32\r\nBrennE=40.0\r\nVerkantenE=0.0\r\nBildanzahl=1\r\nOffset=0\r\n"
        "StartbildNr=0\r\nEndbildNr=0\r\nLichtX=-1.0\r\nLichtY=1.0\r\nLichtZ=-2.0\r\nNebelA=10000.0\r\n"
        "NebelE=10000.0\r\nTraegheit=0.0\r\nAusgabeTGA=1\r\nAusgabeYUV=0\r\nAusDateiname=image%03d.tga\r\n"
        "TDateiVerwenden=1\r\nTDateiname=texture.tga\r\nHDateiname=elevation.tga\r\nHDateiSkalaX=2.50000\r\n"
        "HDateiSkalaY=2.50000\r\nHDateiSkalaZA=0.033\r\nHDateiSkalaZE=0.033\r\nMDateiVerwenden=0\r\n"
        "MaskenDateiName=\r\nAusBreite=48\r\nAusHoehe=36\r\nAusAuflX=64\r\nAusAuflY=64\r\n"
        "HintergrundVerwenden=0\r\nGenauRechnen=1\r\nHintergrund=0\r\nRundflug=0\r\nHoeheUeberBoden=50.0\r\n"
        "VerkantenFaktor=5.0\r\nVoraussicht=50.0\r\nRecorder=0\r\n";
    // Changes are applied one after another to the same text, so when a key occurs twice the later
    // value stands, even if the first one had to be appended.
    for (const auto& [key, value] : changes) {
        // The newline before and the "=" after make the whole key match: "Hintergrund" does not
        // hit the line of HintergrundVerwenden. No key is on the first line, so each has a newline
        // in front of it.
        const std::size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos) {
            text += key + "=" + value + "\r\n";
        } else {
            // Skips the newline, the key and the "=": for AusBreite that is 1 + 9 + 1 = 11
            // characters. The replaced part ends before the '\r', which keeps the line ending and
            // also works for an empty value such as MaskenDateiName's.
            const std::size_t start = at + 1 + key.size() + 1;
            text.replace(start, text.find('\r', start) - start, value);
        }
    }
    return text;
}

// The raster names must agree with HDateiname and TDateiname in scy_file(), since the renderer
// finds both files through the scenery file alone.
void scenery_write(const TempDir& dir, const std::string& scy = scy_file())
{
    dir.write("elevation.tga", elevation_file());
    dir.write("texture.tga", texture_file());
    dir.write("scene.scy", scy);
}

// Listed alphabetically, like every list that is compared with dir.names() in these tests.
const Names INPUTS = {"elevation.tga", "scene.scy", "texture.tga"};

// One command line that must fail. The exit code is the renderer's own number; the test passes it
// through exit_code_as_reported before comparing.
struct FailureCase {
    const char* name;
    std::string scy;  // empty: no scene.scy
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // the start of standard error
};

// GoogleTest finds this overload by the argument's type and uses it in failure messages, so it has
// to stay in the namespace of FailureCase. Without it the parameter would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Must stay above FAILURE_CASES: objects in one source file are initialised in the order of their
// definitions, and the table copies this string.
const std::string GOOD = scy_file();

// In the order of the checks.
const FailureCase FAILURE_CASES[] = {
    {"NoOperand", GOOD, {}, 10, "solvane: missing SCY file operand\n" + std::string(TRY_HELP)},
    {"TwoOperands", GOOD, {"scene.scy", "more.scy"}, 10, "solvane: extra operand 'more.scy'\n"},
    {"UnknownOption", GOOD, {"--fast", "scene.scy"}, 10, "solvane: unrecognized option '--fast'\n"},
    {"SizeZero", GOOD, {"--size=0x20", "scene.scy"}, 10, "solvane: invalid size '0x20'"},
    {"SizeTooLarge", GOOD, {"--size=20000x20", "scene.scy"}, 10, "solvane: invalid size '20000x20'"},
    {"FrameNotANumber", GOOD, {"--frame", "one", "scene.scy"}, 10, "solvane: invalid frame 'one'\n"},
    {"UnknownCommand", GOOD, {"scene.scy", "-draft"}, 11,
     "solvane: unknown renderer command '-draft' (the only one is -final)\n"},
    {"ScyMissing", "", {"scene.scy", "-final"}, 1, "solvane: cannot read \"scene.scy\": "},
    {"NoHead", "BeobXA=1\r\n", {"scene.scy"}, 2, "solvane: scene.scy:1: the file does not begin with \"[Param]\"\n"},
    {"EmptyFile", "\r\n", {"scene.scy"}, 2, "solvane: scene.scy: the file does not begin with \"[Param]\"\n"},
    {"BadNumber", "[Param]\r\nAusBreite=640\r\nBeobXA=twelve\r\n", {"scene.scy"}, 2,
     "solvane: scene.scy:3: the value of BeobXA is not a number: \"twelve\"\n"},
    {"FractionForAWholeNumber", "[Param]\nAusHoehe=480.5\n", {"scene.scy"}, 2,
     "solvane: scene.scy:2: the value of AusHoehe is not a whole number: \"480.5\"\n"},
    {"NotKeyValue", "[Param]\r\nBeobXA 12\r\n", {"scene.scy"}, 2,
     "solvane: scene.scy:2: not a line of the form key=value\n"},
    {"WidthZero", scy_file({{"AusBreite", "0"}}), {"scene.scy"}, 3,
     "solvane: scene.scy:38: AusBreite=0: the picture's width must be 1 to 16384\n"},
    {"HeightTooLarge", scy_file({{"AusHoehe", "20000"}}), {"scene.scy"}, 3,
     "solvane: scene.scy:39: AusHoehe=20000: the picture's height must be 1 to 16384\n"},
    {"RangeOutsideFlight", scy_file({{"Bildanzahl", "2"}, {"EndbildNr", "2"}}), {"scene.scy"}, 3,
     "solvane: scene.scy: StartbildNr=0 and EndbildNr=2: the frames rendered must lie in the flight's frames 0 to 1"},
    {"FrameOutsideFlight", GOOD, {"--frame=1", "scene.scy"}, 3, "solvane: --frame=1: the flight has frames 0 to 0\n"},
    {"FocalZero", scy_file({{"BrennE", "0"}}), {"scene.scy"}, 3,
     "solvane: scene.scy:14: BrennE=0: the focal length must be above 0\n"},
    {"YuvOnly", scy_file({{"AusgabeTGA", "0"}, {"AusgabeYUV", "1"}}), {"scene.scy"}, 3,
     "solvane: scene.scy:27: AusgabeYUV=1: YUV pictures are not supported"},
    {"PatternString", scy_file({{"AusDateiname", "image%s.tga"}}), {"scene.scy"}, 4,
     "solvane: scene.scy:28: the output name \"image%s.tga\" holds a conversion other than %d and %%\n"},
    {"PatternTwoNumbers", scy_file({{"AusDateiname", "a%db%d.tga"}}), {"scene.scy"}, 4,
     "solvane: scene.scy:28: the output name \"a%db%d.tga\" holds more than one %d\n"},
    {"PatternAbsolute", scy_file({{"AusDateiname", "/tmp/image%03d.tga"}}), {"scene.scy"}, 4,
     "solvane: scene.scy:28: the output name \"/tmp/image%03d.tga\" is an absolute path"},
    {"PatternParent", scy_file({{"AusDateiname", "../image%03d.tga"}}), {"scene.scy"}, 4,
     "solvane: scene.scy:28: the output name \"../image%03d.tga\" has a \"..\" part"},
    {"PatternNoNumberForFrames", scy_file({{"Bildanzahl", "2"}, {"EndbildNr", "1"}, {"AusDateiname", "still.tga"}}),
     {"scene.scy"}, 4, "solvane: scene.scy:28: the output name \"still.tga\" has no %d for the number of each of the 2 frames\n"},
    {"ElevationMissing", scy_file({{"HDateiname", "none.tga"}}), {"scene.scy"}, 5,
     "solvane: cannot read the elevation raster \"none.tga\": "},
    {"ElevationNotARaster", scy_file({{"HDateiname", "scene.scy"}}), {"scene.scy"}, 5,
     "solvane: the elevation raster \"scene.scy\" is not a 24-bit uncompressed TGA file"},
    {"TextureMissing", scy_file({{"TDateiname", "none.tga"}}), {"scene.scy"}, 6,
     "solvane: cannot read the texture raster \"none.tga\": "},
    {"OutputFolderMissing", GOOD, {"--output=no/image%d.tga", "scene.scy"}, 8,
     "solvane: cannot create \"no/image0.tga\"\n"},
#ifdef __linux__
    // Every write to this device fails as on a full disk.
    {"OutputWriteFails", GOOD, {"--output=/dev/full", "scene.scy"}, 9, "solvane: cannot write \"/dev/full\"\n"},
#endif
};

// Adds nothing to the base class but a name and the parameter type, which tie the test body to the
// table of cases.
class SolvaneFailure : public testing::TestWithParam<FailureCase> {};

// Runs once for each row of FAILURE_CASES, each time in a folder of its own, so what one case
// leaves cannot hide or cause a failure in another.
TEST_P(SolvaneFailure, ReportsAndLeavesNoPicture)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    // Both rasters are written for every case. The cases of a missing raster work by naming
    // "none.tga" in the scenery file instead, so the file listing expected below stays the same
    // for them.
    dir.write("elevation.tga", elevation_file());
    dir.write("texture.tga", texture_file());
    if (!c.scy.empty()) dir.write("scene.scy", c.scy);
    ProgramRun run = run_program(SOLVANE_PATH, c.args, dir);
    EXPECT_EQ(run.exit_code, exit_code_as_reported(c.exit_code));
    EXPECT_EQ(run.out, "");
    // Only the start is compared, so a case can end before text that may vary, such as the reason
    // after "cannot read \"scene.scy\": ". Output shorter than expected still fails, because
    // substr then returns the shorter string; the full text is printed on a mismatch.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    Names expected = {"elevation.tga", "texture.tga"};
    // Position 1 puts the name between "elevation.tga" and "texture.tga", which keeps the list in
    // alphabetical order.
    if (!c.scy.empty()) expected.insert(expected.begin() + 1, "scene.scy");
    // Comparing the whole listing catches a half-written picture or a temporary file under
    // whatever name, not just a leftover image000.tga.
    EXPECT_EQ(dir.names(), expected);
}

INSTANTIATE_TEST_SUITE_P(Checks, SolvaneFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             // GoogleTest appends this to the test's name, so a case can be run
                             // alone by a filter. The names must be unique and hold only letters,
                             // digits and underscores.
                             return std::string(info.param.name);
                         });

// The batch job's line: a picture as the chain writes its rasters, and
// nothing on either stream.
TEST(Solvane, RendersTheJobsFrame)
{
    TempDir dir;
    scenery_write(dir);
    ProgramRun run = run_program(SOLVANE_PATH, {"scene.scy", "-final"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The name comes from the pattern image%03d.tga with frame 0 and Offset=0.
    EXPECT_EQ(dir.names(), (Names{"elevation.tga", "image000.tga", "scene.scy", "texture.tga"}));
    const std::string picture = dir.read("image000.tga");
    // The picture is 48 x 36 pixels of three bytes, 5184 bytes after the header. An exact size
    // shows both a truncated picture and trailing bytes. ASSERT ends the test here, before the
    // header of a wrong file is looked at.
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(TGA_HEADER_SIZE + 48 * 36 * 3));
    EXPECT_EQ(picture.substr(0, TGA_HEADER_SIZE), tga_header_bytes(raster_make_header(48, 36)));
}

// A SCY file in another folder: its rasters and its pictures are there.
TEST(Solvane, NamesAreTakenFromTheScyFilesFolder)
{
    TempDir dir;
    std::filesystem::create_directory(dir.root() / "scenery");
    dir.write("scenery/elevation.tga", elevation_file());
    dir.write("scenery/texture.tga", texture_file());
    dir.write("scenery/scene.scy", scy_file());
    ProgramRun run = run_program(SOLVANE_PATH, {"scenery/scene.scy"}, dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(dir.exists("scenery/image000.tga"));
    // The listing shows only the top folder, so this proves that no picture went to the folder the
    // program was started in.
    EXPECT_EQ(dir.names(), (Names{"scenery"}));
}

// --output names pictures from the current folder, anywhere the user
// says: an absolute path and a ".." part are the user's own.
TEST(Solvane, OutputMayNameAnyFolder)
{
    TempDir dir;
    // The folder has to exist for "work/../up.tga" to resolve: on POSIX systems a path through a
    // missing folder fails even when ".." leaves it again.
    std::filesystem::create_directory(dir.root() / "work");
    scenery_write(dir);
    // The same two kinds of name end in exit code 4 when they come from AusDateiname, as the cases
    // PatternAbsolute and PatternParent show. Here %d becomes 0, the only frame's number.
    const std::string absolute = path_text(dir.root() / "absolute%d.tga");
    ASSERT_EQ(run_program(SOLVANE_PATH, {"--output=" + absolute, "scene.scy"}, dir).exit_code, 0);
    EXPECT_TRUE(dir.exists("absolute0.tga"));
    ASSERT_EQ(run_program(SOLVANE_PATH, {"--output=work/../up.tga", "scene.scy"}, dir).exit_code, 0);
    EXPECT_TRUE(dir.exists("up.tga"));
    // Both runs render the same scenery, so the output's name must not influence a single byte.
    EXPECT_EQ(dir.read("up.tga"), dir.read("absolute0.tga"));
}

// An unknown key and a controller key with another value than mkscene's
// are named once each; the picture is the same as without them.
TEST(Solvane, WarnsOfUnknownAndControllerKeys)
{
    TempDir dir;
    scenery_write(dir, scy_file({{"Farbe", "7"}, {"Rundflug", "1"}, {"HoeheUeberBoden", "50"}}));
    ProgramRun run = run_program(SOLVANE_PATH, {"scene.scy", "--output=warned.tga"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    // The full text is compared, which also fixes the order: the unknown key is reported first
    // although its line comes later in the file.
    EXPECT_EQ(run.err,
              "solvane: scene.scy:50: warning: unknown key \"Farbe\" ignored\n"
              "solvane: scene.scy:45: warning: Rundflug=1 is not carried out; the picture is made as with Rundflug=0\n");
    // Replaces the scenery in the same folder. The first picture survives because the two runs
    // write to different names.
    dir.write("scene.scy", scy_file());
    ASSERT_EQ(run_program(SOLVANE_PATH, {"scene.scy", "--output=plain.tga"}, dir).exit_code, 0);
    EXPECT_EQ(dir.read("warned.tga"), dir.read("plain.tga"));
}

// A flight of three frames from A to E: frame k is the picture of a single
// frame with the values at t = k / 2 (chosen to be exact in binary).
TEST(Solvane, AFlightOfThreeFramesMovesTheCameraFromStartToEnd)
{
    auto flight = [](const std::string& a, const std::string& e, const Changes& extra) {
        // The heading is tied to the position, so a single frame at "14" gets the heading 0 that
        // the flight must reach halfway between -10 and 10.
        auto heading = [](const std::string& x) { return x == "8" ? "-10" : x == "14" ? "0" : "10"; };
        Changes changes = {{"BeobXA", a}, {"BeobXE", e}, {"RichtungA", heading(a)}, {"RichtungE", heading(e)}};
        // The extra changes come last, so they would win over the four above if they named the
        // same key.
        changes.insert(changes.end(), extra.begin(), extra.end());
        return scy_file(changes);
    };
    TempDir dir;
    // EndbildNr is inclusive: frames 0 to 2 are the three frames of Bildanzahl. Offset=5 shifts
    // only the numbers in the file names, giving f5, f6 and f7, not the camera's place on the
    // path.
    scenery_write(dir, flight("8", "20", {{"Bildanzahl", "3"}, {"EndbildNr", "2"}, {"Offset", "5"}, {"AusDateiname", "f%d.tga"}}));
    ProgramRun run = run_program(SOLVANE_PATH, {"scene.scy"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.names(), (Names{"elevation.tga", "f5.tga", "f6.tga", "f7.tga", "scene.scy", "texture.tga"}));
    // The positions at t = 0, 1/2 and 1 on the way from 8 to 20: 8 + 12 * t gives 8, 14 and 20.
    const char* positions[] = {"8", "14", "20"};
    for (int k = 0; k < 3; ++k) {
        // With equal start and end values the camera stands still, so this run needs no
        // interpolation and can serve as the reference for frame k.
        dir.write("single.scy", flight(positions[k], positions[k], {{"AusDateiname", "single.tga"}}));
        // Each round overwrites single.tga. The ASSERT matters because after a failed run the
        // comparison below could read the picture of the round before.
        ASSERT_EQ(run_program(SOLVANE_PATH, {"single.scy"}, dir).exit_code, 0);
        EXPECT_EQ(dir.read("f" + std::to_string(5 + k) + ".tga"), dir.read("single.tga")) << "frame " << k;
    }
    // Guards the loop above, which would also pass if the renderer ignored the camera altogether
    // and made the same picture every time.
    EXPECT_NE(dir.read("f5.tga"), dir.read("f7.tga"));
    // The option counts the flight's frames from 0, not the numbers in the file names. Frame 1
    // plus Offset 5 is 6, which %02d writes as "06".
    ASSERT_EQ(run_program(SOLVANE_PATH, {"--frame=1", "--output=one%02d.tga", "scene.scy"}, dir).exit_code, 0);
    EXPECT_EQ(dir.read("one06.tga"), dir.read("f6.tga"));
}

TEST(Solvane, BytesDoNotDependOnTheThreadCount)
{
    TempDir dir;
    // The picture has 160 * 120 = 19200 pixels instead of the default 48 * 36 = 1728, so there is
    // more work to divide among six threads.
    scenery_write(dir, scy_file({{"AusBreite", "160"}, {"AusHoehe", "120"}, {"BrennA", "130"}, {"BrennE", "130"}}));
    // The last argument sets an environment variable for this run; the two command lines differ
    // only in the output's name.
    ASSERT_EQ(run_program(SOLVANE_PATH, {"scene.scy", "--output=one.tga"}, dir, {{"SCENERY_THREADS", "1"}}).exit_code, 0);
    ASSERT_EQ(run_program(SOLVANE_PATH, {"scene.scy", "--output=six.tga"}, dir, {{"SCENERY_THREADS", "6"}}).exit_code, 0);
    EXPECT_EQ(dir.read("one.tga"), dir.read("six.tga"));
}

// --size replaces AusBreite x AusHoehe; --png writes a PNG picture beside
// the TGA one where the build has libpng, and is refused (12) elsewhere.
TEST(Solvane, SizeAndPngOptions)
{
    TempDir dir;
    scenery_write(dir);
    ProgramRun help = run_program(SOLVANE_PATH, {"--help"}, dir);
    EXPECT_EQ(help.exit_code, 0);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix; npos would mean that the text begins otherwise.
    EXPECT_EQ(help.out.rfind("Usage: solvane [OPTION]... SCENE.SCY [-final]\n", 0), 0u);
    // The program's own help tells which of the two outcomes to expect, so the test needs no build
    // setting of its own.
    const bool png = help.out.find("(not in this build)") == std::string::npos;
    ProgramRun run = run_program(SOLVANE_PATH, {"--size=20x10", "--png", "scene.scy"}, dir);
    if (!png) {
        EXPECT_EQ(run.exit_code, 12);
        EXPECT_EQ(run.err, "solvane: --png: PNG pictures are not available in this build\n");
        // The refusal must come before any rendering: not even the TGA picture may exist.
        EXPECT_EQ(dir.names(), INPUTS);
        return;
    }
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The header must carry 20 x 10 although the scenery file still says 48 x 36.
    EXPECT_EQ(dir.read("image000.tga").substr(0, TGA_HEADER_SIZE), tga_header_bytes(raster_make_header(20, 10)));
    // A PNG file starts with the byte 0x89 followed by these three letters, hence the offset of 1.
    EXPECT_EQ(dir.read("image000.png").substr(1, 3), "PNG");
}

TEST(Solvane, VersionIsPrinted)
{
    TempDir dir;
    // No scenery file is named or present, so the option has to be answered before the check for a
    // missing operand, which would give exit code 10.
    ProgramRun run = run_program(SOLVANE_PATH, {"--version"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.rfind("solvane 1.0 (the scenery tool chain)\n", 0), 0u);
}

}  // namespace
