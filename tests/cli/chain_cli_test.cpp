// chain_cli_test.cpp -- the whole chain: scenejob runs the batch job on the
// bundled sample quadrangle through the chain's own interpreter, as
// scripts/sample-job.sh does, in each of the three script styles.
#include "harness.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#if defined(SCENEJOB_PATH) && defined(RELIEF_PATH) && defined(WARP_PATH) && defined(TINT_PATH) && \
    defined(BLEND_PATH) && defined(MKSCENE_PATH) && defined(JOBCMD_PATH) && defined(GRAB_PATH) && \
    defined(UNPAL_PATH)
#define CHAIN_COMPLETE 1
#else
#define CHAIN_COMPLETE 0
#ifndef SCENEJOB_PATH
#define SCENEJOB_PATH ""
#endif
#ifndef JOBCMD_PATH
#define JOBCMD_PATH ""
#endif
#endif

namespace {

namespace fs = std::filesystem;

// The sample quadrangle's upper-left corner, as its DEM list record has it.
const char* const SAMPLE_LONGITUDE = "-84.25";
const char* const SAMPLE_LATITUDE = "36.625";
const char* const SAMPLE_DEM = "jacksboro.dem.gz";
// The sizes of the products: the DEM's grid (389 x 475 posts, one column
// and one row fewer cells), and the rectification record's nWidth and
// nHeight.
constexpr int ELEVATION_WIDTH = 388;
constexpr int ELEVATION_HEIGHT = 474;
constexpr int TEXTURE_WIDTH = 492;
constexpr int TEXTURE_HEIGHT = 600;
constexpr int SCY_LINES = 49;

fs::path sample_dir()
{
    return fs::canonical(fs::path(TEST_DATA_DIR).parent_path().parent_path() / "sample");
}

// A path as the path part of a file URL: every byte but letters, digits and
// "/._~-" written as %XX (as scripts/sample-job.sh writes it).
std::string url_path(const std::string& path)
{
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '.' || c == '_' || c == '~' || c == '-';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// Lays out a job folder as the sample script does: the settings from the
// sample's template, a DEM list whose record names dem_file in the sample
// folder, and the palette.
void job_prepare(const TempDir& dir, int verbose_level, const std::string& dem_file = SAMPLE_DEM,
                 const fs::path& sample_folder = sample_dir())
{
    std::string sample = path_text(sample_folder);
    // A Windows path "C:\x" is the URL path "/C:/x".
    std::string url_form = sample_folder.generic_string();
    if (url_form.front() != '/') url_form.insert(0, "/");
    std::string sample_url = "file://" + url_path(url_form);
    std::string settings = read_file(sample_folder / "scenejob.conf.in");
    settings = replace_all(settings, "@SAMPLE_URL@", replace_all(sample_url, "%", "%%"));
    settings = replace_all(settings, "@SAMPLE_DIR@", sample);
    settings = replace_all(settings, "@JOB_DIR@", path_text(dir.root()));
    settings = replace_all(settings, "@VERBOSE_LEVEL@", std::to_string(verbose_level));
    dir.write("scenejob.conf", settings);
    dir.write("demlist.txt", std::string("NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\n") + "JACKSBORO\tTN\t" +
                                 SAMPLE_LONGITUDE + "\t" + SAMPLE_LATITUDE + "\t24000\t" + sample_url + "/" +
                                 dem_file + "\n");
    dir.write("palette.tga", read_file(sample_folder / "palette.tga"));
}

ProgramRun job_run(const TempDir& dir)
{
    EnvChanges env = {{"SCENEJOBCONFPATH", dir.path("scenejob.conf")},
                      {"COMSPEC", std::string(JOBCMD_PATH)},
                      {"SCENEJOBCOMMAND", std::nullopt}};
    return run_program(SCENEJOB_PATH, {SAMPLE_LONGITUDE, SAMPLE_LATITUDE}, dir, env);
}

// A raster of the chain: 24-bit uncompressed, and exactly as long as its
// header says.
void expect_raster(const TempDir& dir, const std::string& name, int width, int height)
{
    SCOPED_TRACE(name);
    ASSERT_TRUE(dir.exists(name));
    TGAFILEHEADER header;
    ASSERT_EQ(raster_read_header(dir.path(name).c_str(), header), 1);
    EXPECT_EQ(tga_header_supported(header), 1);
    EXPECT_EQ(header.pixel_depth, 24);
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);
    EXPECT_EQ(fs::file_size(dir.root() / name),
              static_cast<std::uintmax_t>(TGA_HEADER_SIZE + 3 * width * height));
}

const std::vector<std::string> FOLDER_AFTER_SUCCESS = {"SCENEJOB.BAT", "demlist.txt", "elevation.tga", "palette.tga",
                                                       "scene.scy", "scenejob.conf", "texture.tga"};

class SampleJob : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!CHAIN_COMPLETE) GTEST_SKIP() << "a program of the chain is not built yet";
    }
};

TEST_P(SampleJob, MakesTheScenery)
{
    int verbose_level = GetParam();
    TempDir dir;
    job_prepare(dir, verbose_level);
    ProgramRun run = job_run(dir);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    // The intermediate files are gone: elevation.gz, elevation., color.tga,
    // txt.tga and texture.gif.
    EXPECT_EQ(dir.names(), FOLDER_AFTER_SUCCESS);
    expect_raster(dir, "elevation.tga", ELEVATION_WIDTH, ELEVATION_HEIGHT);
    expect_raster(dir, "texture.tga", TEXTURE_WIDTH, TEXTURE_HEIGHT);
    // The DEM covers the whole raster: every column holds terrain, none is
    // left at the raster's initial zeros.
    RasterImage elevation;
    ASSERT_EQ(raster_read(dir.path("elevation.tga").c_str(), elevation), 1);
    for (int x = 0; x < ELEVATION_WIDTH; ++x) {
        int lowest = elevation_get(elevation, x, 0);
        for (int y = 1; y < ELEVATION_HEIGHT; ++y) lowest = std::min(lowest, elevation_get(elevation, x, y));
        ASSERT_GT(lowest, 0) << "column " << x;
    }
    std::string scy = dir.read("scene.scy");
    EXPECT_EQ(scy.rfind("[Param]\r\n", 0), 0u);
    std::size_t line_ends = 0;
    std::size_t bare_line_feeds = 0;
    for (std::size_t i = 0; i < scy.size(); ++i) {
        if (scy[i] != '\n') continue;
        if (i > 0 && scy[i - 1] == '\r') ++line_ends;
        else ++bare_line_feeds;
    }
    EXPECT_EQ(line_ends, static_cast<std::size_t>(SCY_LINES));
    EXPECT_EQ(bare_line_feeds, 0u);
    EXPECT_EQ(scy.substr(scy.size() - 2), "\r\n");

    std::string script = dir.read("SCENEJOB.BAT");
    EXPECT_EQ(script.substr(script.size() - 6), "\r\n:end");
    EXPECT_NE(run.out.find("\nScenery creation successfully completed.\n"), std::string::npos) << run.out;
    if (verbose_level == 0) {
        // Only what the quiet script does not send to "nul" is shown.
        EXPECT_EQ(run.out, "\nSolvane's SCENEJOB\nSolvane's MKSCENE\n\nScenery creation successfully completed.\n"
                           "\njobcmd> goto end\n");
    }
    if (verbose_level == 2) {
        EXPECT_NE(run.out.find("Creation of the batch job successfully completed.\n"), std::string::npos);
        EXPECT_NE(run.out.find("Convert the USGS elevation file into a Solvane TGA file.\n"), std::string::npos);
    } else {
        EXPECT_EQ(run.err, "");
    }
}

std::string style_name(const testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"Quiet", "Normal", "Commented"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Styles, SampleJob, testing::Values(0, 1, 2), style_name);

// The style changes what the console shows, never the scenery.
TEST(SampleJobStyles, SameSceneryByteForByte)
{
    if (!CHAIN_COMPLETE) GTEST_SKIP() << "a program of the chain is not built yet";
    std::vector<std::string> first;
    for (int verbose_level : {1, 0, 2}) {
        SCOPED_TRACE(verbose_level);
        TempDir dir;
        job_prepare(dir, verbose_level);
        ASSERT_EQ(job_run(dir).exit_code, 0);
        std::vector<std::string> products = {dir.read("elevation.tga"), dir.read("texture.tga"),
                                             dir.read("scene.scy")};
        if (first.empty()) first = products;
        EXPECT_TRUE(products == first) << "the products differ from those of the normal style";
    }
}

#ifdef SOLVANE_PATH
// With SCENEJOBCOMMAND=final the job's last line starts the renderer on
// scene.scy: the picture is 640 x 480, the sky at its top (bluer than red),
// the landscape in its middle (greener than blue), and not flat: the rows
// through the landscape hold many shades.
TEST(SampleJobRenderer, EndsWithThePicture)
{
    if (!CHAIN_COMPLETE) GTEST_SKIP() << "a program of the chain is not built yet";
    TempDir dir;
    job_prepare(dir, 0);
    EnvChanges env = {{"SCENEJOBCONFPATH", dir.path("scenejob.conf")},
                      {"COMSPEC", std::string(JOBCMD_PATH)},
                      {"SCENEJOBCOMMAND", std::string("final")}};
    ProgramRun run = run_program(SCENEJOB_PATH, {SAMPLE_LONGITUDE, SAMPLE_LATITUDE}, dir, env);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    expect_raster(dir, "image000.tga", 640, 480);
    RasterImage picture;
    ASSERT_EQ(raster_read(dir.path("image000.tga").c_str(), picture), 1);
    auto pixel = [&picture](int column, int row_from_top) {
        unsigned char bgr[3];
        raster_get_pixel(picture, column, 479 - row_from_top, bgr);
        return std::vector<int>{bgr[0], bgr[1], bgr[2]};
    };
    for (int column = 0; column < 640; column += 40) EXPECT_GT(pixel(column, 0)[0], pixel(column, 0)[2] + 20);
    EXPECT_GT(pixel(320, 240)[1], pixel(320, 240)[0]);
    std::vector<bool> shades(256, false);
    for (int row = 200; row < 280; ++row) {
        for (int column = 100; column < 540; ++column) shades[pixel(column, row)[1]] = true;
    }
    EXPECT_GE(std::count(shades.begin(), shades.end(), true), 60);
}
#endif

// A sample folder whose name holds a blank and a percent sign: its URLs
// hold "%20" and "%25", which the batch job must hand to the downloader
// unchanged.
TEST(SampleJobPaths, FolderNameWithBlankAndPercent)
{
    if (!CHAIN_COMPLETE) GTEST_SKIP() << "a program of the chain is not built yet";
    TempDir source;
    fs::path folder = source.root() / "sample 100%";
    fs::copy(sample_dir(), folder);
    TempDir dir;
    job_prepare(dir, 1, SAMPLE_DEM, folder);
    ProgramRun run = job_run(dir);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(dir.names(), FOLDER_AFTER_SUCCESS);
    EXPECT_NE(dir.read("SCENEJOB.BAT").find(std::string("sample%%20100%%25/") + SAMPLE_DEM), std::string::npos);
}

struct FailureCase {
    const char* name;
    const char* dem_file;   // in the sample folder
    bool palette;           // palette.tga in the job's folder
    std::vector<std::string> left;  // the job folder afterwards
};

// A failing step sends the job to ":error": nothing after it runs, the
// files made before it stay, and scenejob ends with 1.
const FailureCase FAILURE_CASES[] = {
    {"DemNotFound", "no-such-dem.gz", true,
     {"SCENEJOB.BAT", "demlist.txt", "palette.tga", "scenejob.conf", "texture.gif"}},
    {"PaletteMissing", SAMPLE_DEM, false,
     {"SCENEJOB.BAT", "demlist.txt", "elevation.tga", "scenejob.conf", "texture.gif"}},
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleJobFailure : public testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override
    {
        if (!CHAIN_COMPLETE) GTEST_SKIP() << "a program of the chain is not built yet";
    }
};

TEST_P(SampleJobFailure, StopsAtError)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    job_prepare(dir, 1, c.dem_file);
    if (!c.palette) fs::remove(dir.root() / "palette.tga");
    ProgramRun run = job_run(dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(dir.names(), c.left);
    std::string error_end = "\nAn error occurred during the scenery creation.\n";
    ASSERT_GE(run.out.size(), error_end.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - error_end.size()), error_end);
    EXPECT_EQ(run.out.find("Scenery creation successfully completed."), std::string::npos);
    // The last line names the failed step's exit code.
    std::string ended = "The batch job \"scenejob.bat\" ended with exit code ";
    std::size_t last_line = run.err.rfind('\n', run.err.size() - 2);
    last_line = last_line == std::string::npos ? 0 : last_line + 1;
    EXPECT_EQ(run.err.compare(last_line, ended.size(), ended), 0) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Steps, SampleJobFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------
// The rectified photograph lines up with the elevation raster.
//
// The job runs with the colour operator "+ 1 0", so texture.tga is the
// rectified photograph alone.  The elevation raster is stretched to the
// texture's size the way the job stretches its colouring (warp's nearest
// pixel, eight zero corners), shaded from the north-west like the
// photograph, and both are high-passed (a 9 x 9 mean taken off), so what
// is compared is the shading of the terrain's small forms.  The shift of
// the texture against the shading that correlates best, refined to a
// fraction of a pixel, must be within one pixel in x and in y, over the
// whole raster and over each quarter: a quarter off by a pixel or more
// means the rectification record points at the wrong photograph pixels.

using Plane = std::vector<double>;   // rows top first, width * height values

struct PlaneSize {
    int width, height;
};

// Pixel (x, y), y counted from the top, of a raster stored bottom row first.
const unsigned char* pixel_from_top(const RasterImage& raster, int x, int y)
{
    return &raster.pixels[static_cast<std::size_t>(raster.header.height - 1 - y) * raster.row_stride + 3 * x];
}

// The elevations of the raster at the texture's size, as warp samples them
// when it stretches the colouring with its own corners.
Plane elevation_stretched(const RasterImage& elevation, PlaneSize size)
{
    int width = elevation.header.width;
    int height = elevation.header.height;
    Plane plane(static_cast<std::size_t>(size.width) * size.height);
    for (int y = 0; y < size.height; ++y) {
        // warp counts rows from the top from 1, in the output and the input
        // alike: texture row y is v = y + 1, and v * height / size.height
        // the input row it reads, rounded.
        double v = y + 1.0;
        int stored = static_cast<int>(height - v * height / size.height + 0.5);
        int source_y = std::clamp(height - 1 - stored, 0, height - 1);
        for (int x = 0; x < size.width; ++x) {
            int source_x = std::min(width - 1, static_cast<int>(static_cast<double>(x) * width / size.width + 0.5));
            plane[static_cast<std::size_t>(y) * size.width + x] =
                elevation_decode(pixel_from_top(elevation, source_x, source_y));
        }
    }
    return plane;
}

// Light from the north-west: bright where the ground rises to the east and
// to the south (y grows southwards).
Plane shading(const Plane& z, PlaneSize size)
{
    Plane plane(z.size(), 0.0);
    for (int y = 1; y + 1 < size.height; ++y) {
        for (int x = 1; x + 1 < size.width; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * size.width + x;
            plane[i] = (z[i + 1] - z[i - 1]) + (z[i + size.width] - z[i - size.width]);
        }
    }
    return plane;
}

Plane luminance(const RasterImage& texture)
{
    PlaneSize size{texture.header.width, texture.header.height};
    Plane plane(static_cast<std::size_t>(size.width) * size.height);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const unsigned char* p = pixel_from_top(texture, x, y);
            plane[static_cast<std::size_t>(y) * size.width + x] = p[0] + p[1] + p[2];
        }
    }
    return plane;
}

// The plane less its mean over the (2 * radius + 1)-square around each
// value (clipped at the edges).
Plane high_pass(const Plane& plane, PlaneSize size, int radius)
{
    Plane out(plane.size());
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            double sum = 0;
            int count = 0;
            for (int v = std::max(0, y - radius); v <= std::min(size.height - 1, y + radius); ++v) {
                for (int u = std::max(0, x - radius); u <= std::min(size.width - 1, x + radius); ++u) {
                    sum += plane[static_cast<std::size_t>(v) * size.width + u];
                    ++count;
                }
            }
            std::size_t i = static_cast<std::size_t>(y) * size.width + x;
            out[i] = plane[i] - sum / count;
        }
    }
    return out;
}

struct Window {
    const char* name;
    int x0, y0, x1, y1;   // [x0, x1) x [y0, y1)
};

// The correlation of texture (x, y) with shading (x + dx, y + dy) over the
// window.
double correlation(const Plane& texture, const Plane& shade, PlaneSize size, const Window& w, int dx, int dy)
{
    double st = 0, ss = 0, stt = 0, sss = 0, sts = 0;
    double n = 0;
    for (int y = w.y0; y < w.y1; ++y) {
        for (int x = w.x0; x < w.x1; ++x) {
            double t = texture[static_cast<std::size_t>(y) * size.width + x];
            double s = shade[static_cast<std::size_t>(y + dy) * size.width + x + dx];
            st += t;
            ss += s;
            stt += t * t;
            sss += s * s;
            sts += t * s;
            n += 1;
        }
    }
    double cov = sts - st * ss / n;
    return cov / std::sqrt((stt - st * st / n) * (sss - ss * ss / n));
}

struct Shift {
    double x, y;
};

// The best shift within SEARCH pixels, refined by a parabola through the
// best correlation and its neighbours in x and in y.
Shift best_shift(const Plane& texture, const Plane& shade, PlaneSize size, const Window& w)
{
    constexpr int SEARCH = 3;
    int best_x = 0, best_y = 0;
    double best = -2;
    for (int dy = -SEARCH; dy <= SEARCH; ++dy) {
        for (int dx = -SEARCH; dx <= SEARCH; ++dx) {
            double c = correlation(texture, shade, size, w, dx, dy);
            if (c > best) {
                best = c;
                best_x = dx;
                best_y = dy;
            }
        }
    }
    auto refine = [&](int step_x, int step_y) {
        double before = correlation(texture, shade, size, w, best_x - step_x, best_y - step_y);
        double after = correlation(texture, shade, size, w, best_x + step_x, best_y + step_y);
        double curve = before - 2 * best + after;
        return curve < 0 ? 0.5 * (before - after) / curve : 0.0;
    };
    return {best_x + refine(1, 0), best_y + refine(0, 1)};
}

TEST(SampleJobAlignment, PhotographLinesUpWithTheElevations)
{
    if (!CHAIN_COMPLETE) GTEST_SKIP() << "a program of the chain is not built yet";
    TempDir dir;
    job_prepare(dir, 0);
    // The last line of a key wins: the texture is the photograph alone.
    dir.write("scenejob.conf", dir.read("scenejob.conf") + "SV_COLOROPERATOR + 1 0\n");
    ProgramRun run = job_run(dir);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    RasterImage elevation, texture;
    ASSERT_EQ(raster_read(dir.path("elevation.tga").c_str(), elevation), 1);
    ASSERT_EQ(raster_read(dir.path("texture.tga").c_str(), texture), 1);
    PlaneSize size{texture.header.width, texture.header.height};
    ASSERT_EQ(size.width, TEXTURE_WIDTH);
    ASSERT_EQ(size.height, TEXTURE_HEIGHT);
    constexpr int RADIUS = 4;
    Plane shade = high_pass(shading(elevation_stretched(elevation, size), size), size, RADIUS);
    Plane photo = high_pass(luminance(texture), size, RADIUS);

    // The windows keep clear of the edges by the search distance and the
    // shading's own border (the raster's top row repeats one colour).
    constexpr int EDGE = 8;
    int mid_x = size.width / 2, mid_y = size.height / 2;
    int right = size.width - EDGE, bottom = size.height - EDGE;
    const Window windows[] = {{"whole", EDGE, EDGE, right, bottom},
                              {"upper left", EDGE, EDGE, mid_x, mid_y},
                              {"upper right", mid_x, EDGE, right, mid_y},
                              {"lower left", EDGE, mid_y, mid_x, bottom},
                              {"lower right", mid_x, mid_y, right, bottom}};
    for (const Window& w : windows) {
        Shift shift = best_shift(photo, shade, size, w);
        EXPECT_LT(std::fabs(shift.x), 1.0) << w.name << ": off by " << shift.x << " pixels in x";
        EXPECT_LT(std::fabs(shift.y), 1.0) << w.name << ": off by " << shift.y << " pixels in y";
    }
}

}  // namespace
