// truncation_faults_cli_test.cpp -- inputs cut short at every length from
// empty to whole: each run ends with the program's failure or a complete,
// defined result, never a crash or a hang, and a failure writes no output.
#include "faults_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using faults::ended_normally;
using faults::tga_bytes;

// Judges the run on the input cut to length bytes.
using TruncationCheck = std::function<void(std::size_t length, const ProgramRun& run, const TempDir& dir)>;

struct TruncationCase {
    std::string name;
    std::string program;
    std::string input_name;  // the file that is cut short
    std::string input;       // its whole bytes
    std::vector<std::pair<std::string, std::string>> files;  // the other inputs
    std::vector<std::string> args;
    EnvChanges env;
    TruncationCheck check;
};

void PrintTo(const TruncationCase& c, std::ostream* os)
{
    *os << c.name;
}

std::uintmax_t size_of(const TempDir& dir, const std::string& name)
{
    return std::filesystem::file_size(dir.root() / name);
}

// A raster loaded whole: every cut fails with fail_code and writes nothing;
// the whole file gives output_size bytes of output.
TruncationCheck whole_raster(std::size_t full, int fail_code, const std::string& output, std::uintmax_t output_size)
{
    return [=](std::size_t length, const ProgramRun& run, const TempDir& dir) {
        if (length < full) {
            EXPECT_EQ(run.exit_code, fail_code) << run.err;
            EXPECT_FALSE(dir.exists(output));
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            ASSERT_TRUE(dir.exists(output));
            EXPECT_EQ(size_of(dir, output), output_size);
        }
    };
}

// A raster of which only the header counts: a cut inside the header fails
// with fail_code and writes nothing; any longer file gives output_size bytes
// (0: any size) of output.
TruncationCheck header_only(int fail_code, const std::string& output, std::uintmax_t output_size)
{
    return [=](std::size_t length, const ProgramRun& run, const TempDir& dir) {
        if (length < static_cast<std::size_t>(TGA_HEADER_SIZE)) {
            EXPECT_EQ(run.exit_code, fail_code) << run.err;
            EXPECT_FALSE(dir.exists(output));
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            ASSERT_TRUE(dir.exists(output));
            if (output_size != 0) {
                EXPECT_EQ(size_of(dir, output), output_size);
            }
        }
    };
}

// Success with a raster file as large as its own header says, or one of
// the failure codes with no output.
TruncationCheck raster_or_failure(std::set<int> fail_codes, const std::string& output)
{
    return [=](std::size_t, const ProgramRun& run, const TempDir& dir) {
        if (run.exit_code == 0) {
            ASSERT_TRUE(dir.exists(output));
            const std::string bytes = dir.read(output);
            ASSERT_GE(bytes.size(), static_cast<std::size_t>(TGA_HEADER_SIZE));
            TGAFILEHEADER header;
            tga_header_decode(reinterpret_cast<const unsigned char*>(bytes.data()), header);
            EXPECT_EQ(bytes.size(), TGA_HEADER_SIZE + 3u * header.width * header.height);
        } else {
            EXPECT_EQ(fail_codes.count(run.exit_code), 1u) << run.exit_code << ": " << run.err;
            EXPECT_FALSE(dir.exists(output));
            EXPECT_FALSE(run.err.empty());
        }
    };
}

const std::string JOB_SETTINGS =
    "# one quadrangle\n"
    "IMG_URLFORMAT http://photo.example/?x=%.4f&y=%.4f\n"
    "SV_IMAGEWIDTH 0.125\n"
    "SV_DEMLISTFILE dems.txt\n"
    "SV_RECTFILE rect.txt\n"
    "SV_COLOROPERATOR + 1 1\n"
    "SV_VERBOSELEVEL 2\n";

// A settings file cut anywhere still gives a job or a failure of the
// lookups (a path cut short) or of the URL format (a conversion cut short).
void scenejob_check(std::size_t, const ProgramRun& run, const TempDir& dir)
{
    const std::set<int> codes = {0, 1, 4};
    EXPECT_EQ(codes.count(run.exit_code), 1u) << run.exit_code << ": " << run.err;
    if (run.exit_code != 0) {
        EXPECT_FALSE(run.err.empty());
    }
    EXPECT_TRUE(dir.exists("SCENEJOB.BAT"));
    for (const std::string& name : dir.names()) {
        EXPECT_TRUE(name == "conf.txt" || name == "dems.txt" || name == "rect.txt" || name == "SCENEJOB.BAT")
            << name;
    }
}

std::vector<TruncationCase> truncation_cases()
{
    std::vector<TruncationCase> cases;
    const std::string raster = tga_bytes(2, 2);
    const std::string palette = tga_bytes(3, 1, 40);
    (void)raster;
    (void)palette;
    cases.push_back({"WarpInput", WARP_PATH, "in.tga", raster, {},
                     {"in.tga", "out.tga", "0", "0", "0", "0", "0", "0", "0", "0", "2", "2"}, {},
                     whole_raster(raster.size(), 2, "out.tga", raster.size())});
    cases.push_back({"TintInput", TINT_PATH, "e.tga", raster, {{"p.tga", palette}},
                     {"e.tga", "p.tga", "out.tga", "0", "100"}, {},
                     whole_raster(raster.size(), 2, "out.tga", raster.size())});
    cases.push_back({"TintPalette", TINT_PATH, "p.tga", palette, {{"e.tga", raster}},
                     {"e.tga", "p.tga", "out.tga", "0", "100"}, {},
                     whole_raster(palette.size(), 3, "out.tga", raster.size())});
    cases.push_back({"MksceneElevation", MKSCENE_PATH, "e.tga", raster, {{"t.tga", tga_bytes(4, 4)}},
                     {"e.tga", "t.tga", "scene.scy"}, {}, header_only(3, "scene.scy", 0)});
    cases.push_back({"MksceneTexture", MKSCENE_PATH, "t.tga", raster, {{"e.tga", tga_bytes(4, 4)}},
                     {"e.tga", "t.tga", "scene.scy"}, {}, header_only(2, "scene.scy", 0)});
    // Rows an input lacks are written as zeros: the output is complete.
    cases.push_back({"StitchFirstInput", STITCH_PATH, "a.tga", raster, {{"b.tga", tga_bytes(2, 2, 9)}},
                     {"a.tga", "b.tga", "h", "out.tga"}, {},
                     header_only(31, "out.tga", TGA_HEADER_SIZE + 4 * 3 * 2)});
    cases.push_back({"StitchSecondInputTopFirst", STITCH_PATH, "b.tga",
                     [] {
                         std::string top_first = tga_bytes(2, 3, 5);
                         top_first[17] = static_cast<char>(TGA_TOP_FIRST);
                         return top_first;
                     }(),
                     {{"a.tga", raster}}, {"a.tga", "b.tga", "v", "out.tga"}, {},
                     header_only(32, "out.tga", TGA_HEADER_SIZE + 2 * 3 * 5)});
    cases.push_back({"ReliefDem", RELIEF_PATH, "in.dem", faults::small_dem(), {}, {"in.dem", "out.tga"}, {},
                     raster_or_failure({2}, "out.tga")});
    cases.push_back({"UnpalGif", UNPAL_PATH, "in.gif", faults::small_gif(), {}, {"in.gif", "out.tga"}, {},
                     raster_or_failure({2, 3, 4, 5}, "out.tga")});
    cases.push_back({"ScenejobSettings", SCENEJOB_PATH, "conf.txt", JOB_SETTINGS,
                     {{"dems.txt", "name\tstate\tlong\tlat\tscale\turl\n"
                                   "Hagerstown\tMD\t-77.125\t39\t24K\thttp://dem.example/h.dem.gz\n"},
                      {"rect.txt", "39 10 20 630 25 5 590 640 600 640 600\n"}},
                     {"-77.125", "39"},
                     {{"SCENEJOBCONFPATH", std::string("conf.txt")},
                      {"COMSPEC", std::string(ARGDUMP_PATH)},
                      {"SCENEJOBCOMMAND", std::nullopt}},
                     scenejob_check});
    return cases;
}

class Truncated : public testing::TestWithParam<TruncationCase> {};

TEST_P(Truncated, FailsOrGivesACompleteResult)
{
    const TruncationCase& c = GetParam();
    for (std::size_t length = 0; length <= c.input.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(c.input.size()) + " bytes");
        TempDir dir;
        for (const auto& file : c.files) dir.write(file.first, file.second);
        dir.write(c.input_name, c.input.substr(0, length));
        ProgramRun run = run_program(c.program, c.args, dir, c.env);
        ASSERT_TRUE(ended_normally(run)) << "exit " << run.exit_code << ": " << run.err;
        c.check(length, run, dir);
        if (HasFailure()) break;  // one length's report is enough
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Truncated, testing::ValuesIn(truncation_cases()),
                         [](const testing::TestParamInfo<TruncationCase>& info) { return info.param.name; });

}  // namespace
