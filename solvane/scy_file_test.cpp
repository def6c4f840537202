// scy_file_test.cpp -- the SCY reader and the output name pattern.
#include "scy_file.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

// Table-driven checks of the output name pattern, then checks of the name rules and of the SCY
// reader. Each PatternCase is parsed by pattern_parse and, where a name is expected, expanded with
// its number; a null expectation means that the parse itself must fail and say why. The reader
// tests write a small scene into a temporary folder, read it back, and then let
// scy_defaults_compute fill the values that depend on raster sizes.
struct PatternCase {
    const char* name;
    const char* pattern;
    std::int64_t number;
    const char* expanded;  // null: refused
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its name and
// not as raw bytes.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

// Expected names as printf would write the %d (worked out by hand).
const PatternCase PATTERN_CASES[] = {
    {"MkscenesPattern", "image%03d.tga", 7, "image007.tga"},
    {"WiderThanWidth", "image%03d.tga", 12345, "image12345.tga"},
    {"NegativeZeroPadded", "f%04d", -12, "f-012"},
    {"SpacePadded", "f%4d", 5, "f   5"},
    {"PlainD", "%d.tga", 42, "42.tga"},
    {"PercentSigns", "100%%_%d%%", 3, "100%_3%"},
    {"NoConversion", "still.tga", 9, "still.tga"},
    {"StringConversion", "image%s.tga", 0, nullptr},
    {"TwoNumbers", "a%db%d", 0, nullptr},
    {"LeftAlign", "a%-3d", 0, nullptr},
    {"LongConversion", "a%ld", 0, nullptr},
    {"NConversion", "a%n", 0, nullptr},
    {"TrailingPercent", "a%", 0, nullptr},
    {"HugeWidth", "a%0999d", 0, nullptr},
};

class Pattern : public testing::TestWithParam<PatternCase> {};

TEST_P(Pattern, ExpandsAsPrintfOrIsRefused)
{
    const PatternCase& c = GetParam();
    OutputPattern pattern;
    std::string problem;
    const int parsed = pattern_parse(c.pattern, pattern, problem);
    if (!c.expanded) {
        EXPECT_EQ(parsed, 0);
        EXPECT_FALSE(problem.empty());
        return;
    }
    // ASSERT stops here on a failed parse, since expanding a half-filled pattern would only add a
    // misleading second failure.
    ASSERT_EQ(parsed, 1) << problem;
    EXPECT_EQ(pattern_expand(pattern, c.number), c.expanded);
}

INSTANTIATE_TEST_SUITE_P(Patterns, Pattern, testing::ValuesIn(PATTERN_CASES),
                         [](const testing::TestParamInfo<PatternCase>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(NameInside, RefusesRootsDrivesAndParentParts)
{
    std::string problem;
    // "a..b" and "..x" contain two dots but are not themselves a ".." part, so they must pass.
    for (const char* inside : {"image000.tga", "pictures/image000.tga", "a..b/c.tga", "./x.tga", "..x"}) {
        EXPECT_EQ(name_inside(inside, problem), 1) << inside;
    }
    for (const char* outside : {"/tmp/x.tga", "\\x.tga", "C:x.tga", "c:\\x.tga", "../x.tga", "a/../../x.tga",
                                "a\\..\\x.tga", "a/.."}) {
        EXPECT_EQ(name_inside(outside, problem), 0) << outside;
    }
}

// The reader: keys in any order and any letter case, CR LF lines, a
// missing key with mkscene's value, controller keys kept as given.
TEST(ScyRead, ReadsKeysInAnyOrderWithMkscenesValuesForTheMissingOnes)
{
    TempDir dir;
    dir.write("scene.scy",
              "[Param]\r\n"
              "AusHoehe=200\r\n"
              "; a comment\r\n"
              "\r\n"
              "beobxa = 12.5\r\n"
              "AusDateiname=pic%02d.tga\r\n"
              "Rundflug=0\r\n");
    SceneFile scene;
    // Starts at -1 so that the later check for 0 proves scy_read set it.
    int unreadable = -1;
    ASSERT_EQ(scy_read(dir.path("scene.scy").c_str(), scene, unreadable), 1);
    EXPECT_EQ(unreadable, 0);
    EXPECT_EQ(scene.folder, dir.root().string());
    EXPECT_TRUE(scene.values[AUS_HOEHE].given);
    EXPECT_EQ(scene.values[AUS_HOEHE].line, 2);
    EXPECT_EQ(scene.values[AUS_HOEHE].number, 200);
    EXPECT_EQ(scene.values[BEOB_X_A].number, 12.5);
    EXPECT_EQ(scene.values[AUS_DATEINAME].text, "pic%02d.tga");
    EXPECT_FALSE(scene.values[AUS_BREITE].given);
    EXPECT_EQ(scene.values[AUS_BREITE].number, 640);
    EXPECT_EQ(scene.values[NEIGUNG_E].number, -32);
    EXPECT_EQ(scene.values[LICHT_Z].number, -2);
    EXPECT_EQ(scene.values[T_DATEINAME].text, "texture.tga");
    EXPECT_EQ(scene.values[GENAU_RECHNEN].number, 1);

    // The computed ones, as mkscene writes them for a texture 492 x 600
    // over 388 x 474 samples: 492 / 388 = 1.268041..., 600 / 474 = 1.265822....
    scy_defaults_compute(scene, 388, 474, 492, 600);
    // The file gives BeobXA, so 12.5 survives, while the missing BeobXE becomes 492 / 2 = 246.
    EXPECT_EQ(scene.values[BEOB_X_A].number, 12.5);
    EXPECT_EQ(scene.values[BEOB_X_E].number, 246.0);
    EXPECT_EQ(scene.values[BEOB_Y_A].number, -300.0);
    EXPECT_EQ(scene.values[BEOB_Z_E].number, 300.0);
    EXPECT_EQ(scene.values[H_DATEI_SKALA_X].text, "1.26804");
    EXPECT_EQ(scene.values[H_DATEI_SKALA_Y].text, "1.26582");
    EXPECT_EQ(scene.values[H_DATEI_SKALA_ZA].number, 0.033);
    // A fresh scene, because the first has already been filled in; a texture 1200 high now selects
    // 0.011.
    SceneFile fine;
    ASSERT_EQ(scy_read(dir.path("scene.scy").c_str(), fine, unreadable), 1);
    scy_defaults_compute(fine, 1201, 1201, 1200, 1200);
    EXPECT_EQ(fine.values[H_DATEI_SKALA_ZE].number, 0.011);
}

TEST(ScyRead, NamesAreRelativeToTheFilesFolder)
{
    SceneFile scene;
    scene.folder = "sub";
    // Built with std::filesystem so that the expected separator is the platform's own.
    EXPECT_EQ(scy_path(scene, "texture.tga"), (std::filesystem::path("sub") / "texture.tga").string());
    scene.folder = "";
    EXPECT_EQ(scy_path(scene, "texture.tga"), "texture.tga");
}

}  // namespace
