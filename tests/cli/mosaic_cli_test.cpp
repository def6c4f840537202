// Black-box tests of mosaic: a grid joined byte for byte as stitch joins it
// pair by pair, the layer merged as blend merges two files, the tint layer
// made as tint and warp make it, and what it refuses (with no output left
// behind).
#include "harness.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef MOSAIC_PATH
#define MOSAIC_BUILT 1
#else
#define MOSAIC_BUILT 0
#define MOSAIC_PATH ""
#endif

namespace {

using Names = std::vector<std::string>;

// A raster of width x height whose pixel bytes follow from seed, stored
// bottom row first or top row first.
std::string raster(int width, int height, int seed, bool top_first = false)
{
    TGAFILEHEADER header = raster_make_header(width, height);
    if (top_first) header.image_descriptor = 0x20;
    std::string bytes = tga_header_bytes(header);
    for (int i = 0; i < width * height * 3; ++i) bytes += static_cast<char>((seed * 37 + i * 11 + i / 7) & 0xFF);
    return bytes;
}

// The grid of the tests: 2 x 2 of widths 3, 2 and heights 2, 4, the
// north-east one stored top row first.
void grid_write(const TempDir& dir)
{
    dir.write("nw.tga", raster(3, 2, 1));
    dir.write("ne.tga", raster(2, 2, 2, true));
    dir.write("sw.tga", raster(3, 4, 3));
    dir.write("se.tga", raster(2, 4, 4));
}

const Names GRID = {"nw.tga", "ne.tga", "sw.tga", "se.tga"};

class Mosaic : public testing::Test {
protected:
    void SetUp() override
    {
        if (!MOSAIC_BUILT) GTEST_SKIP() << "mosaic is not built here";
    }
};

Names args_of(Names options, const std::string& output, const Names& inputs = GRID)
{
    options.insert(options.end(), {"2", "2", output});
    options.insert(options.end(), inputs.begin(), inputs.end());
    return options;
}

// The joined raster is stitch's pairwise join, and with a layer it is
// blend's merge of that join and the layer, byte for byte (header too:
// blend copies the first input's).
TEST_F(Mosaic, JoinsAsStitchAndBlendsAsBlend)
{
    TempDir dir;
    grid_write(dir);
    for (const Names& step : {Names{"nw.tga", "ne.tga", "h", "n.tga"}, Names{"sw.tga", "se.tga", "h", "s.tga"},
                              Names{"n.tga", "s.tga", "v", "stitched.tga"}}) {
        ASSERT_EQ(run_program(STITCH_PATH, step, dir).exit_code, 0);
    }
    ProgramRun run = run_program(MOSAIC_PATH, args_of({}, "joined.tga"), dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string joined = dir.read("joined.tga");
    ASSERT_EQ(joined.size(), 18u + 5 * 6 * 3);
    EXPECT_EQ(joined.substr(0, 18), tga_header_bytes(raster_make_header(5, 6)));
    EXPECT_EQ(joined.substr(18), dir.read("stitched.tga").substr(18));

    // A layer stored top row first is paired by file position, as blend pairs.
    dir.write("layer.tga", raster(5, 6, 9, true));
    for (const char* op : {"+ 0.6 0.4", "*\t0 0", "+ -1 2.5"}) {
        SCOPED_TRACE(op);
        ProgramRun blended = run_program(MOSAIC_PATH, args_of({"--layer=layer.tga", "--operator", op}, "m.tga"), dir);
        ASSERT_EQ(blended.exit_code, 0) << blended.err;
        std::string words = op;
        for (char& c : words) c = c == '\t' ? ' ' : c;
        Names blend_args = {"joined.tga", "layer.tga", "b.tga"};
        for (std::size_t at = 0, next; at < words.size(); at = next + 1) {
            next = words.find(' ', at);
            if (next == std::string::npos) next = words.size();
            blend_args.push_back(words.substr(at, next - at));
        }
        blend_args.push_back("18");
        ASSERT_EQ(run_program(BLEND_PATH, blend_args, dir).exit_code, 0);
        EXPECT_EQ(dir.read("m.tga"), dir.read("b.tga"));
    }
}

// Rasters large enough for bands of rows on worker threads, the bands
// crossing grid rows (heights 200, 90 and 310 against bands of 145 rows)
// and some rasters stored top row first: the join is stitch's on one
// thread and on several, and so is the join with a layer.
TEST_F(Mosaic, BandsAcrossGridRowsOnAnyThreads)
{
    TempDir dir;
    const int widths[] = {350, 250};
    const int heights[] = {200, 90, 310};
    Names inputs;
    for (int j = 0; j < 3; ++j) {
        Names row;
        for (int i = 0; i < 2; ++i) {
            const std::string name = "r" + std::to_string(j) + std::to_string(i) + ".tga";
            dir.write(name, raster(widths[i], heights[j], 10 * j + i, (i + j) % 2 == 1));
            inputs.push_back(name);
            row.push_back(name);
        }
        ASSERT_EQ(run_program(STITCH_PATH, {row[0], row[1], "h", "row" + std::to_string(j) + ".tga"}, dir).exit_code,
                  0);
    }
    ASSERT_EQ(run_program(STITCH_PATH, {"row0.tga", "row1.tga", "v", "top.tga"}, dir).exit_code, 0);
    ASSERT_EQ(run_program(STITCH_PATH, {"top.tga", "row2.tga", "v", "stitched.tga"}, dir).exit_code, 0);
    dir.write("layer.tga", raster(600, 600, 77));
    ASSERT_EQ(run_program(BLEND_PATH, {"stitched.tga", "layer.tga", "blended.tga", "+", "0.6", "0.4", "18"}, dir)
                  .exit_code,
              0);
    auto joined = [&](Names options, const char* threads) {
        options.insert(options.end(), {"2", "3", "out.tga"});
        options.insert(options.end(), inputs.begin(), inputs.end());
        ProgramRun run = run_program(MOSAIC_PATH, options, dir, {{"SCENERY_THREADS", threads}});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return dir.read("out.tga");
    };
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(threads);
        const std::string plain = joined({}, threads);
        EXPECT_EQ(plain.substr(0, 18), tga_header_bytes(raster_make_header(600, 600)));
        EXPECT_TRUE(plain.substr(18) == dir.read("stitched.tga").substr(18));
        // blend's header is stitch's; the pixels are the same.
        EXPECT_TRUE(joined({"--layer=layer.tga", "--operator=+ 0.6 0.4"}, threads).substr(18) ==
                    dir.read("blended.tga").substr(18));
    }
}

// With --tint the layer is the elevation raster as tint colours it and
// warp with eight zeros stretches it to the joined size: the output is
// byte for byte that of --layer on the two programs' file.  The elevation
// raster (any bytes are elevations) is stored top row first, smaller than
// the joined raster, and partly outside the limits.
TEST_F(Mosaic, TintLayerIsTintThenWarp)
{
    TempDir dir;
    grid_write(dir);
    dir.write("elevation.tga", raster(3, 4, 5, true));
    dir.write("palette.tga", raster(4, 1, 6));
    for (const Names& step : {Names{TINT_PATH, "elevation.tga", "palette.tga", "color.tga", "200000", "9000000"},
                              Names{WARP_PATH, "color.tga", "color.tga", "0", "0", "0", "0", "0", "0", "0", "0", "5",
                                    "6"}}) {
        ASSERT_EQ(run_program(step[0], Names(step.begin() + 1, step.end()), dir).exit_code, 0);
    }
    for (const char* op : {"* 0 0", "+ 0.6 0.4"}) {
        SCOPED_TRACE(op);
        ASSERT_EQ(run_program(MOSAIC_PATH, args_of({"--layer=color.tga", "--operator", op}, "files.tga"), dir).exit_code,
                  0);
        ProgramRun run = run_program(
            MOSAIC_PATH,
            args_of({"--tint=elevation.tga", "--palette", "palette.tga", "--lower", "200000", "--upper=9000000",
                     "--operator", op},
                    "tinted.tga"),
            dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.read("tinted.tga"), dir.read("files.tga"));
    }
}

// The elevation rasters of a second grid (2 x 2 of widths 2, 4 and heights
// 3, 1, one stored top row first), given after the photographs.
const Names ELEVATIONS = {"e_nw.tga", "e_ne.tga", "e_sw.tga", "e_se.tga"};

void elevations_write(const TempDir& dir)
{
    dir.write("e_nw.tga", raster(2, 3, 11));
    dir.write("e_ne.tga", raster(4, 3, 12, true));
    dir.write("e_sw.tga", raster(2, 1, 13));
    dir.write("e_se.tga", raster(4, 1, 14));
}

Names grid_and_elevations()
{
    Names inputs = GRID;
    inputs.insert(inputs.end(), ELEVATIONS.begin(), ELEVATIONS.end());
    return inputs;
}

// With --tint-join, one run makes what two make: the elevation rasters'
// join, written to its own file, and the photographs' join with that join
// as --tint's layer.
TEST_F(Mosaic, TintJoinIsTheJoinThenItsTint)
{
    TempDir dir;
    grid_write(dir);
    elevations_write(dir);
    dir.write("palette.tga", raster(4, 1, 6));
    const Names tint = {"--palette", "palette.tga", "--lower", "200000", "--upper=9000000", "--operator", "+ 0.6 0.4"};
    ASSERT_EQ(run_program(MOSAIC_PATH, args_of({}, "elevation.tga", ELEVATIONS), dir).exit_code, 0);
    Names separate = tint;
    separate.insert(separate.begin(), "--tint=elevation.tga");
    ASSERT_EQ(run_program(MOSAIC_PATH, args_of(separate, "tinted.tga"), dir).exit_code, 0);
    Names joined = tint;
    joined.insert(joined.begin(), "--tint-join=joined_elevation.tga");
    ProgramRun run = run_program(MOSAIC_PATH, args_of(joined, "joined.tga", grid_and_elevations()), dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("joined_elevation.tga"), dir.read("elevation.tga"));
    EXPECT_EQ(dir.read("joined.tga"), dir.read("tinted.tga"));
}

// What mosaic refuses: exit code, message, and no output (nor temporary
// file) left.
struct RefusalCase {
    const char* name;
    Names args;
    int exit_code;
    const char* err;  // the start of standard error
};

void PrintTo(const RefusalCase& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class MosaicRefusal : public Mosaic, public testing::WithParamInterface<RefusalCase> {};

const RefusalCase REFUSALS[] = {
    {"TooFewInputs", {"2", "2", "out.tga", "nw.tga", "ne.tga", "sw.tga"}, 10,
     "mosaic: 2 x 2 rasters need 4 inputs, not 3\n"},
    {"ColumnsNotANumber", {"two", "2", "out.tga", "nw.tga"}, 10,
     "mosaic: COLUMNS must be a whole number from 1 to 65535, not 'two'\n"},
    {"UnknownOption", args_of({"--fast"}, "out.tga"), 10, "mosaic: unrecognized option '--fast'\n"},
    {"BadOperator", args_of({"--layer", "layer.tga", "--operator", "/ 1 1"}, "out.tga"), 10,
     "mosaic: --operator needs an operator (+ or *) and two factors, not '/ 1 1'\n"},
    {"MissingInput", args_of({}, "out.tga", {"nw.tga", "ne.tga", "sw.tga", "gone.tga"}), 1,
     "mosaic: cannot read \"gone.tga\" as a 24-bit uncompressed TGA raster\n"},
    {"NotARaster", args_of({}, "out.tga", {"nw.tga", "ne.tga", "sw.tga", "text.tga"}), 1,
     "mosaic: cannot read \"text.tga\" as a 24-bit uncompressed TGA raster\n"},
    {"RowHeightsDiffer", args_of({}, "out.tga", {"nw.tga", "sw.tga", "sw.tga", "se.tga"}), 2,
     "mosaic: \"sw.tga\" is 4 rows high, not 2 as the first raster of its row\n"},
    {"ColumnWidthsDiffer", args_of({}, "out.tga", {"nw.tga", "ne.tga", "se.tga", "se.tga"}), 2,
     "mosaic: \"se.tga\" is 2 pixels wide, not 3 as the first raster of its column\n"},
    {"LayerSizeDiffers", args_of({"--layer=nw.tga"}, "out.tga"), 2,
     "mosaic: the layer \"nw.tga\" is 3 x 2 pixels, not 5 x 6 as the joined raster\n"},
    {"TintWithoutPalette", args_of({"--tint=layer.tga", "--lower=0", "--upper=9"}, "out.tga"), 10,
     "mosaic: --tint needs --palette, --lower and --upper\n"},
    {"TintAndLayer", args_of({"--tint=layer.tga", "--layer=layer.tga"}, "out.tga"), 10,
     "mosaic: --tint cannot be given with --layer\n"},
    {"TintPaletteMissing", args_of({"--tint=layer.tga", "--palette=gone.tga", "--lower=0", "--upper=9"}, "out.tga"),
     1, "mosaic: cannot read the palette \"gone.tga\" as a 24-bit uncompressed TGA raster\n"},
    {"TintElevationNotARaster", args_of({"--tint=text.tga", "--palette=nw.tga", "--lower=0", "--upper=9"}, "out.tga"),
     1, "mosaic: cannot read \"text.tga\" as a 24-bit uncompressed TGA raster\n"},
    {"OutputFolderMissing", args_of({}, "no/out.tga"), 4, "Cannot open output file \"no/out.tga\".\n"},
    {"TintJoinAndTint", args_of({"--tint-join=e.tga", "--tint=layer.tga"}, "out.tga"), 10,
     "mosaic: --tint-join cannot be given with --tint or --layer\n"},
    {"TintJoinWithoutPalette", args_of({"--tint-join=e.tga", "--lower=0", "--upper=9"}, "out.tga"), 10,
     "mosaic: --tint-join needs --palette, --lower and --upper\n"},
    {"TintJoinWithoutElevations", args_of({"--tint-join=e.tga", "--palette=nw.tga", "--lower=0", "--upper=9"}, "out.tga"),
     10, "mosaic: 2 x 2 rasters and their 2 x 2 elevation rasters need 8 inputs, not 4\n"},
    // The joined elevations are not left when the texture cannot be written.
    {"TintJoinOutputFolderMissing",
     args_of({"--tint-join=e.tga", "--palette=nw.tga", "--lower=0", "--upper=9"}, "no/out.tga", grid_and_elevations()), 4,
     "Cannot open output file \"no/out.tga\".\n"},
#ifdef __linux__
    {"DiskFull", args_of({}, "/dev/full"), 5, "Cannot write output file \"/dev/full\".\n"},
    {"TintJoinElevationDiskFull",
     args_of({"--tint-join=/dev/full", "--palette=nw.tga", "--lower=0", "--upper=9"}, "out.tga", grid_and_elevations()),
     5, "Cannot write output file \"/dev/full\".\n"},
#endif
};

TEST_P(MosaicRefusal, NothingWritten)
{
    const RefusalCase& refusal = GetParam();
    TempDir dir;
    grid_write(dir);
    dir.write("layer.tga", raster(5, 6, 9));
    dir.write("text.tga", "not a raster at all\n");
    elevations_write(dir);
    const Names before = dir.names();
    ProgramRun run = run_program(MOSAIC_PATH, refusal.args, dir);
    EXPECT_EQ(run.exit_code, refusal.exit_code);
    EXPECT_EQ(run.err.rfind(refusal.err, 0), 0u) << run.err;
    EXPECT_EQ(dir.names(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, MosaicRefusal, testing::ValuesIn(REFUSALS),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
