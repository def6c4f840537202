// Black-box tests of stitch: joined rasters byte for byte, and every exit
// code in the order of its checks.
#include "harness.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compared in full, to the last blank line, by the cases with exit codes 9 and 10. It has to be
// defined above FAILURE_CASES, which copies it during initialisation.
const std::string USAGE =
    "\nStitch V 1.1\n\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n"
    "\nStitches two RBG uncompressed TGA files.\n"
    "      Stitches files of equal height horizontally\n"
    "            or files of equal width vertically.\n"
    "\nUsage: stitch parameters\n\nparameters (all mandatory):\n"
    "       (input file name 1): name of left/upper input file (TGA)\n"
    "       (input file name 2): name of right/lower input file (TGA)\n"
    "                 [ h | v ]: stitch horizontally or vertically\n"
    "        (output file name): name of output file (TGA)\n\n";

using Names = std::vector<std::string>;

// The header the chain itself writes, of width x height.
std::string header(int width, int height) { return tga_header_bytes(raster_make_header(width, height)); }
// Takes a header that a helper has altered, so a case can start from a valid one and change a
// single field.
std::string header(const TGAFILEHEADER& h) { return tga_header_bytes(h); }

// What stitch writes: a colour map entry size of 0 and a descriptor of 0.
std::string output_header(int width, int height)
{
    // Built afresh from the joined size, not copied from an input: an input's ID length or its
    // top-first bit must not reach the output.
    TGAFILEHEADER f = raster_make_header(width, height);
    f.color_map_entry_size = 0;
    return header(f);
}

TGAFILEHEADER top_first(int width, int height)
{
    TGAFILEHEADER f = raster_make_header(width, height);
    // Bit 5 of the descriptor says that the first stored row is the top one. Without it the bottom
    // row comes first.
    f.image_descriptor = 0x20;
    return f;
}

// Two complete input files, the direction argument as typed and the complete output file expected
// from them.
struct JoinCase {
    const char* name;
    std::string input1, input2, direction;
    std::string expected;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

// A header announcing a 5-byte ID field.
TGAFILEHEADER with_id(int width, int height, int descriptor = 0)
{
    // Only the header is made here. The caller must append exactly five bytes, such as "IDFLD",
    // before the pixels; otherwise the first pixel bytes would count as the ID field. A descriptor
    // of 0x20 makes the raster top-first as well.
    TGAFILEHEADER f = raster_make_header(width, height);
    f.id_length = 5;
    f.image_descriptor = static_cast<std::uint8_t>(descriptor);
    return f;
}

// Pixel bytes are letters, so a row out of place shows in the failure.
const JoinCase JOIN_CASES[] = {
    // Every output row is input 1's row followed by input 2's.
    {"HorizontalSideBySide", header(2, 1) + "ABCDEF", header(3, 1) + "ghijklmno", "h",
     output_header(5, 1) + "ABCDEFghijklmno"},
    // The output is stored bottom row first, so input 2 (below) comes first.
    {"VerticalLowerFirst", header(2, 1) + "ABCDEF", header(2, 1) + "uvwxyz", "V",
     output_header(2, 2) + "uvwxyzABCDEF"},
    // Input 2 stores its top row "tuv" first; stitch reads it bottom up.
    {"HorizontalTopFirstInput", header(2, 2) + "ABCDEFGHIJKL", header(top_first(1, 2)) + "tuvxyz",
     "H", output_header(3, 2) + "ABCDEFxyzGHIJKLtuv"},
    {"VerticalTopFirstInput", header(top_first(1, 2)) + "TOPBOT" + "trailing bytes",
     header(1, 2) + "abcdef", "v", output_header(1, 4) + "abcdefBOTTOP"},
    {"HeightZeroGivesHeaderOnly", header(3, 0), header(4, 0), "h", output_header(7, 0)},
    {"WidthZeroGivesHeaderOnly", header(0, 2), header(0, 3), "v", output_header(0, 5)},
    // The pixel data follows the ID field.
    {"IdFieldPassedOver", header(with_id(1, 2)) + "IDFLD" + "abcdef", header(1, 2) + "xyzuvw", "h",
     output_header(2, 2) + "abcxyzdefuvw"},
    {"IdFieldOfTopFirstInput", header(top_first(1, 2)) + "TOPBOT", header(with_id(1, 2, 0x20)) + "IDFLD" + "topbot",
     "h", output_header(2, 2) + "BOTbotTOPtop"},
    // Bytes an input lacks are written as zeros.
    {"ShortRowFilledWithZeros", header(2, 1) + "ABCDEF", header(3, 1) + "ghij", "h",
     output_header(5, 1) + "ABCDEFghij" + std::string(5, '\0')},
    {"MissingRowsFilledWithZeros", header(2, 1) + "ABCDEF", header(2, 2), "v",
     output_header(2, 3) + std::string(12, '\0') + "ABCDEF"},
    {"LargestJoinedWidth", header(65000, 0), header(535, 0), "h", output_header(65535, 0)},
};

class StitchJoin : public testing::TestWithParam<JoinCase> {};

// Every case must succeed in silence, including those with short inputs: in
// MissingRowsFilledWithZeros the second raster has no pixel bytes at all, and its 2 x 2 x 3 = 12
// bytes become zeros without a message.
TEST_P(StitchJoin, WritesTheJoinedRaster)
{
    const JoinCase& c = GetParam();
    TempDir dir;
    dir.write("a.tga", c.input1);
    dir.write("b.tga", c.input2);
    // These 23 bytes are longer than the 18 of a header alone, so in the cases without pixels an
    // output that was not cut to its new length would show a leftover tail.
    dir.write("out.tga", "an older file, replaced");
    ProgramRun run = run_program(STITCH_PATH, {"a.tga", "b.tga", c.direction, "out.tga"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Rules out temporary files left beside the output.
    EXPECT_EQ(dir.names(), (Names{"a.tga", "b.tga", "out.tga"}));
    EXPECT_EQ(dir.read("out.tga"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Joins, StitchJoin, testing::ValuesIn(JOIN_CASES),
                         [](const testing::TestParamInfo<JoinCase>& info) {
                             // Gives each case a readable test name, for which GoogleTest allows
                             // only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// One refused command line. Unlike the joins, an input may be absent here, which an empty string
// stands for.
struct FailureCase {
    const char* name;
    std::string input1, input2;  // written when not empty
    std::vector<std::string> args;
    int exit_code;
    std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// A complete raster of 2 x 1 pixels: the header and six bytes. Cut to 17 bytes it lacks the
// header's last byte, which is the case Input1Short.
const std::string GOOD = header(2, 1) + "ABCDEF";
const std::vector<std::string> H_ARGS = {"a.tga", "b.tga", "h", "out.tga"};
const std::vector<std::string> V_ARGS = {"a.tga", "b.tga", "v", "out.tga"};

// In the TGA format type 2 is uncompressed true colour, 10 is the run-length form of it and 1 is
// colour-mapped. The pair (2, 1) has an accepted type together with a colour map, so it is refused
// only if stitch looks at both fields.
TGAFILEHEADER with_type(int image_type, int color_map_type)
{
    TGAFILEHEADER f = raster_make_header(2, 1);
    f.image_type = image_type;
    f.color_map_type = color_map_type;
    return f;
}

// Leaves the image type alone, so a refusal can come only from the depth.
TGAFILEHEADER with_depth(int pixel_depth)
{
    TGAFILEHEADER f = raster_make_header(2, 1);
    f.pixel_depth = static_cast<std::uint8_t>(pixel_depth);
    return f;
}

// In the order of stitch's checks.
const FailureCase FAILURE_CASES[] = {
    {"NoArguments", "", "", {}, 10, USAGE},
    {"ThreeArguments", GOOD, GOOD, {"a.tga", "b.tga", "h"}, 10, USAGE},
    {"DirectionX", "", "", {"a.tga", "b.tga", "x", "out.tga"}, 9, USAGE},
    {"DirectionHv", GOOD, GOOD, {"a.tga", "b.tga", "hv", "out.tga"}, 9, USAGE},
    {"DirectionWord", GOOD, GOOD, {"a.tga", "b.tga", "horizontal", "out.tga"}, 9, USAGE},
    {"Input1Missing", "", GOOD, H_ARGS, 21, "Cannot open file \"a.tga\".\n"},
    {"Input1Short", GOOD.substr(0, 17), GOOD, H_ARGS, 31,
     "Cannot read input file 1 TGAFILEHEADER.\n"},
    {"Input1RunLength", header(with_type(10, 0)), "", H_ARGS, 41,
     "Input file 1 is not an uncompressed RGB TGA file.\n"},
    {"Input1ColorMap", header(with_type(2, 1)), GOOD, V_ARGS, 41,
     "Input file 1 is not an uncompressed RGB TGA file.\n"},
    {"Input2Missing", GOOD, "", H_ARGS, 22, "Cannot open file \"b.tga\".\n"},
    {"Input2Short", GOOD, header(2, 1).substr(0, 1), H_ARGS, 32,
     "Cannot read input file 2 TGAFILEHEADER.\n"},
    {"Input2ColorMapped", GOOD, header(with_type(1, 1)), V_ARGS, 42,
     "Input file 2 is not an uncompressed RGB TGA file.\n"},
    {"Input2Of32Bits", GOOD, header(with_depth(32)) + "ABCDEFGH", H_ARGS, 42,
     "Input file 2 is not an uncompressed RGB TGA file.\n"},
    {"JoinedTooWide", header(40000, 1), header(25536, 1), H_ARGS, 53,
     "Error: The joined file would be 65536 pixels wide, more than 65535.\n"},
    {"JoinedTooHigh", header(1, 65535), header(1, 1), V_ARGS, 53,
     "Error: The joined file would be 65536 rows high, more than 65535.\n"},
    // 20000 x 20000 is above 2^28 pixels: refused before the output is made.
    {"JoinedAboveThePixelLimit", header(10000, 20000), header(10000, 20000), H_ARGS, 54,
     "Refusing a raster of 20000 x 20000 pixels: more than 268435456 pixels (SCENERY_MAX_PIXELS raises "
     "the limit).\n"},
    {"OutputIsInput1", GOOD, GOOD, {"a.tga", "b.tga", "h", "A.TGA"}, 63,
     "Output file \"A.TGA\" is one of the input files.\n"},
    {"OutputIsInput2", GOOD, GOOD, {"a.tga", "b.tga", "v", "./b.tga."}, 63,
     "Output file \"./b.tga.\" is one of the input files.\n"},
    {"OutputFolderMissing", header(2, 1), header(2, 2), {"a.tga", "b.tga", "h", "no/out.tga"}, 60,
     "Cannot open file \"no/out.tga\".\n"},
    {"WidthsDiffer", header(2, 1), header(3, 1), V_ARGS, 51,
     "Error: Input files must have the same width.\n"},
    {"HeightsDiffer", header(2, 1), header(2, 2), H_ARGS, 52,
     "Error: Input files must have the same height.\n"},
#ifdef __linux__
    // Every write to this device fails as on a full disk.
    {"HeaderWriteFailsVertical", GOOD, GOOD, {"a.tga", "b.tga", "v", "/dev/full"}, 61,
     "Cannot write output file \"/dev/full\".\n"},
    {"HeaderWriteFailsHorizontal", GOOD, GOOD, {"a.tga", "b.tga", "H", "/dev/full"}, 62,
     "Cannot write output file \"/dev/full\".\n"},
#endif
};

// Some rows of the table also fix which check comes first. DirectionX has no input files and still
// gives 9, Input1RunLength lacks the second input and gives 41, and OutputFolderMissing joins
// heights 1 and 2 but gives 60, not the 52 of HeightsDiffer.
class StitchFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StitchFailure, ReportsOnStandardError)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    // Filled in the order a, b, so it is already sorted as dir.names() lists the files.
    Names names;
    // An empty input text means no file.
    if (!c.input1.empty()) {
        dir.write("a.tga", c.input1);
        names.push_back("a.tga");
    }
    if (!c.input2.empty()) {
        dir.write("b.tga", c.input2);
        names.push_back("b.tga");
    }
    ProgramRun run = run_program(STITCH_PATH, c.args, dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, "");
    // The whole message is compared, so text added after the expected line fails too.
    EXPECT_EQ(run.err, c.err);
    // No output may remain, even where the failure comes after the point at which the output is
    // opened, as with WidthsDiffer. It would also show an "A.TGA" created beside "a.tga" on a file
    // system that tells the two apart.
    EXPECT_EQ(dir.names(), names);
    // A refused run must leave its inputs as they were. This counts most in OutputIsInput1 and
    // OutputIsInput2, where opening the output for writing would empty the very file to be read.
    if (!c.input1.empty()) {
        EXPECT_EQ(dir.read("a.tga"), c.input1);
    }
    if (!c.input2.empty()) {
        EXPECT_EQ(dir.read("b.tga"), c.input2);
    }
}

INSTANTIATE_TEST_SUITE_P(Checks, StitchFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
