// Tests of the SCY lines that mkscene computes.
#include "mkscene.h"

#include "harness.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The lines write_scy_file writes, without their line ends.
std::vector<std::string> scy_lines(unsigned ew, unsigned eh, unsigned tw, unsigned th)
{
    TempDir dir;
    {
        FilePtr file = file_open(dir.path("scene.scy").c_str(), "wb");
        if (!file) return {};
        write_scy_file(file.get(), ew, eh, tw, th);
        if (!file_close_output(file)) return {};
    }
    std::vector<std::string> lines;
    std::istringstream in(dir.read("scene.scy"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct SceneCase {
    const char* name;
    unsigned ew, eh, tw, th;
    // Lines 2 to 4 (observer), 32 and 33 (X and Y scales), 34 (Z scale).
    const char* observer_x;
    const char* observer_y;
    const char* observer_z;
    const char* scale_x;
    const char* scale_y;
    const char* scale_z;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

// Observer: TW / 2, -TH / 2, TH / 2 with two decimals; scales TW / EW and
// TH / EH with five (1200 / 1201 = 0.9991673...); Z 0.011 only for TH 1200.
const SceneCase SCENE_CASES[] = {
    {"Texture1200Elevation1201", 1201, 1201, 1200, 1200, "600.00", "-600.00", "600.00", "0.99917",
     "0.99917", "0.011"},
    {"Texture1024x768Elevation256x192", 256, 192, 1024, 768, "512.00", "-384.00", "384.00",
     "4.00000", "4.00000", "0.033"},
    {"OddWidthGivesAHalf", 1025, 3, 1025, 3, "512.50", "-1.50", "1.50", "1.00000", "1.00000",
     "0.033"},
    {"Height1200AnyWidth", 7, 9, 5, 1200, "2.50", "-600.00", "600.00", "0.71429", "133.33333",
     "0.011"},
    {"Height1199", 1, 1, 1, 1199, "0.50", "-599.50", "599.50", "1.00000", "1199.00000", "0.033"},
    {"Height1201", 1, 1, 1, 1201, "0.50", "-600.50", "600.50", "1.00000", "1201.00000", "0.033"},
    {"ElevationHeight1200DoesNotCount", 1200, 1200, 600, 600, "300.00", "-300.00", "300.00",
     "0.50000", "0.50000", "0.033"},
    {"LargestSizes", 1, 1, 65535, 65535, "32767.50", "-32767.50", "32767.50", "65535.00000",
     "65535.00000", "0.033"},
#ifdef __GLIBC__
    // 1 / 64 = 0.015625 lies exactly between two five-decimal numbers; the
    // file takes the C library's rounding, which here is to the even one.
    {"HalfwayScaleRoundsToEven", 64, 64, 1, 1, "0.50", "-0.50", "0.50", "0.01562", "0.01562",
     "0.033"},
#endif
};

class ScyValues : public testing::TestWithParam<SceneCase> {};

TEST_P(ScyValues, AreComputedFromTheSizes)
{
    const SceneCase& c = GetParam();
    const std::vector<std::string> lines = scy_lines(c.ew, c.eh, c.tw, c.th);
    ASSERT_EQ(lines.size(), 49u);
    EXPECT_EQ(lines[1], std::string("BeobXA=") + c.observer_x);
    EXPECT_EQ(lines[2], std::string("BeobYA=") + c.observer_y);
    EXPECT_EQ(lines[3], std::string("BeobZA=") + c.observer_z);
    EXPECT_EQ(lines[8], std::string("BeobXE=") + c.observer_x);
    EXPECT_EQ(lines[9], std::string("BeobYE=") + c.observer_y);
    EXPECT_EQ(lines[10], std::string("BeobZE=") + c.observer_z);
    EXPECT_EQ(lines[31], std::string("HDateiSkalaX=") + c.scale_x);
    EXPECT_EQ(lines[32], std::string("HDateiSkalaY=") + c.scale_y);
    EXPECT_EQ(lines[33], std::string("HDateiSkalaZA=") + c.scale_z);
    EXPECT_EQ(lines[34], std::string("HDateiSkalaZE=") + c.scale_z);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScyValues, testing::ValuesIn(SCENE_CASES),
                         [](const testing::TestParamInfo<SceneCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
