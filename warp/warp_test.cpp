// warp_test.cpp -- the solver, the fit and the resampling loop of warp.
#include "warp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// solve_linear_system

struct SolverCase {
    const char* name;
    int n;
    std::vector<double> matrix;    // n rows of n + 1 values
    std::vector<double> expected;  // empty: the solution is not checked
    int indefinite;  // the solver's indefinite-solution flag
};

// Expected solutions are worked out by hand from the elimination steps.
const SolverCase SOLVER_CASES[] = {
    // 6 / 2.
    {"SingleEquation", 1, {2, 6}, {3}, 0},
    // The corner system of W = 4, H = 2 with p, q, r, t = 1, 9, 5, 17:
    // ((q - p)/W, (r - p)/H, (t - q - r + p)/(W*H), p) = (2, 2, 0.5, 1).
    {"CornerSystem", 4,
     {0, 0, 0, 1, 1,
      4, 0, 0, 1, 9,
      0, 2, 0, 1, 5,
      4, 2, 8, 1, 17},
     {2, 2, 0.5, 1}, 0},
    // W = 0: the first column is all zero.
    {"CornerSystemZeroWidth", 4,
     {0, 0, 0, 1, 1,
      0, 0, 0, 1, 9,
      0, 2, 0, 1, 5,
      0, 2, 0, 1, 17},
     {}, 1},
    // Pivot 0 and an exact 0 below it: factor 1, so row 0 is subtracted and
    // row 1 becomes (2 | 2): x1 = 1; then x0 = (2 - 1) / 1e-12.
    {"TinyPivotZeroBelowSubtractsRow", 2,
     {0, 1, 2,
      0, 3, 4},
     {1e12, 1}, 1},
    // Pivot -1e-13 (below the threshold) with 5e-14 below: the factor is
    // 5e-14 / 1e-12 = 0.05 whatever the pivot's sign, so row 1 becomes
    // (0.95 | 1.95): x1 = 39/19; x0 = (1 - 39/19) / 1e-12 = -20/19 * 1e12.
    {"TinyPivotDividesByThreshold", 2,
     {-1e-13, 1, 1,
      5e-14, 1, 2},
     {-20.0 / 19.0 * 1e12, 39.0 / 19.0}, 1},
    // Magnitudes 1 and 1 of opposite sign: row 0 stays the pivot, the factor
    // is -1, row 1 becomes (1e-13 | 1): x1 = 1 / 1e-12, x0 = (1 - 0) / 1 = 1.
    // Taking row 1 as the pivot would give x0 = 0.1.
    {"EqualMagnitudesKeepUpperRow", 2,
     {1, 0, 1,
      -1, 1e-13, 0},
     {1, 1e12}, 1},
    // Two equal rows: the last diagonal becomes 0 with 0 on the right, so
    // x1 = 1, and x0 = (2 - 1) / 1 = 1.
    {"LastDiagonalZeroWithZeroRightSide", 2,
     {1, 1, 2,
      1, 1, 2},
     {1, 1}, 1},
};

class Solver : public testing::TestWithParam<SolverCase> {};

TEST_P(Solver, SolvesAsElimination)
{
    const SolverCase& c = GetParam();
    std::vector<double> matrix = c.matrix;
    std::vector<double> solution(c.n, -12345.0);
    EXPECT_EQ(solve_linear_system(c.n, matrix.data(), solution.data()), c.indefinite);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const double tolerance = 1e-12 * std::max(1.0, std::fabs(c.expected[i]));
        EXPECT_NEAR(solution[i], c.expected[i], tolerance) << "x[" << i << "]";
    }
    for (double x : solution) EXPECT_NE(x, -12345.0) << "every value is written";
}

INSTANTIATE_TEST_SUITE_P(Cases, Solver, testing::ValuesIn(SOLVER_CASES),
                         [](const testing::TestParamInfo<SolverCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// mapping_fit

TEST(MappingFit, InputCornersGiveIdentity)
{
    TGAFILEHEADER header = raster_make_header(7, 5);
    WarpParams params = {0, 0, 0, 0, 0, 0, 0, 0, 7, 5};
    params = default_corners_apply(params, header);
    EXPECT_EQ(params.x_ur, 7);
    EXPECT_EQ(params.x_lr, 7);
    EXPECT_EQ(params.y_ll, 5);
    EXPECT_EQ(params.y_lr, 5);
    Mapping m;
    ASSERT_EQ(mapping_fit(params, m), 1);
    EXPECT_EQ(m.a, 1.0);
    EXPECT_EQ(m.b, 0.0);
    EXPECT_EQ(m.c, 0.0);
    EXPECT_EQ(m.d, 0.0);
    EXPECT_EQ(m.e, 0.0);
    EXPECT_EQ(m.f, 1.0);
    EXPECT_EQ(m.g, 0.0);
    EXPECT_EQ(m.h, 0.0);
}

TEST(MappingFit, GivenCornersAreKept)
{
    const WarpParams params = {1, 2, 3, 0, 0, 0, 0, 0, 10, 10};
    const WarpParams kept = default_corners_apply(params, raster_make_header(7, 5));
    EXPECT_EQ(kept.x_ul, 1);
    EXPECT_EQ(kept.x_ur, 3);
    EXPECT_EQ(kept.y_ll, 0);
}

// With W, H > 0 the coefficients are the closed forms:
// a = (xUR - xUL)/W = (13 - 3)/5 = 2, b = (xLL - xUL)/H = (7 - 3)/4 = 1,
// c = (xLR - xUR - xLL + xUL)/(W*H) = (37 - 13 - 7 + 3)/20 = 1, d = 3;
// e = (4 - 2)/5 = 0.4, f = (10 - 2)/4 = 2, g = (22 - 4 - 10 + 2)/20 = 0.5, h = 2.
TEST(MappingFit, CoefficientsAreClosedForms)
{
    const WarpParams params = {3, 2, 13, 4, 7, 10, 37, 22, 5, 4};
    Mapping m;
    ASSERT_EQ(mapping_fit(params, m), 1);
    EXPECT_DOUBLE_EQ(m.a, 2.0);
    EXPECT_DOUBLE_EQ(m.b, 1.0);
    EXPECT_DOUBLE_EQ(m.c, 1.0);
    EXPECT_DOUBLE_EQ(m.d, 3.0);
    EXPECT_DOUBLE_EQ(m.e, 0.4);
    EXPECT_DOUBLE_EQ(m.f, 2.0);
    EXPECT_DOUBLE_EQ(m.g, 0.5);
    EXPECT_DOUBLE_EQ(m.h, 2.0);
}

TEST(MappingFit, ZeroSizeIsIndefiniteInX)
{
    const WarpParams params = {0, 0, 10, 0, 0, 10, 10, 10, 0, 10};
    Mapping m;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mapping_fit(params, m), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Indefinite solution in x.\n");
}

// ---------------------------------------------------------------------------
// resample: which source pixel a mapped position selects

// An input of width x height (2 x 2 unless a case says otherwise) whose
// pixels are all different: pixel (x, y) holds (10 + x, 20 + y, 30).  The
// fill bytes at the ends of the rows hold 0x77, so a read of a pixel that
// is not there shows in the output.
RasterImage marked_input(int width, int height)
{
    RasterImage input;
    raster_create(raster_make_header(width, height), input);
    std::fill(input.pixels.begin(), input.pixels.end(), 0x77);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char pixel[3] = {static_cast<unsigned char>(10 + x),
                                            static_cast<unsigned char>(20 + y), 30};
            raster_set_pixel(input, x, y, pixel);
        }
    }
    return input;
}

struct SelectionCase {
    const char* name;
    double x;       // the mapped X of the one output pixel (d)
    double y;       // the mapped Y (h); the stored row is (2 - Y) + 0.5
    int column;     // the selected input pixel; -1: outside, the colour stays black
    int row;
    int input_width = 2;
    int input_height = 2;
};

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
const double INFINITE = std::numeric_limits<double>::infinity();

const SelectionCase SELECTION_CASES[] = {
    {"ColumnZero", 0.0, 2.0, 0, 0},
    {"MinusOnePointFourIsColumnZero", -1.4, 2.0, 0, 0},
    {"MinusOnePointFiveIsOutside", -1.5, 2.0, -1, -1},
    {"HalfRoundsUp", 0.5, 2.0, 1, 0},
    {"JustBelowTheRightEdge", 1.49, 2.0, 1, 0},
    {"RightEdgeIsOutside", 1.5, 2.0, -1, -1},
    {"RowOne", 0.0, 1.0, 0, 1},
    {"RowAboveIsOutside", 0.0, 0.5, -1, -1},
    {"RowMinusOnePointFourIsRowZero", 0.0, 3.4, 0, 0},
    {"RowMinusOnePointFiveIsOutside", 0.0, 3.5, -1, -1},
    {"BeyondThirtyTwoBitsIsOutside", 4294967296.0 + 0.25, 2.0, -1, -1},
    {"BelowThirtyTwoBitsIsOutside", -4294967296.0, 2.0, -1, -1},
    {"NotANumberIsOutside", NOT_A_NUMBER, 2.0, -1, -1},
    {"InfiniteRowIsOutside", 0.0, -INFINITE, -1, -1},
    // A raster without pixels in one direction has no column 0 (row 0):
    // positions between -1 and 0, which truncate to 0, are outside there.
    {"NoPixelsAtAll", -0.7, 0.7, -1, -1, 0, 0},
    {"NoColumns", -0.7, 2.0, -1, -1, 0, 2},
    {"NoRows", 0.0, 0.7, -1, -1, 2, 0},
    {"OneColumnHasColumnZero", -0.7, 2.0, 0, 0, 1, 2},
    {"OneRowHasRowZero", 0.0, 1.7, 0, 0, 2, 1},
};

class Selection : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, PicksThePixelOrKeepsTheColour)
{
    const SelectionCase& c = GetParam();
    const RasterImage input = marked_input(c.input_width, c.input_height);
    RasterImage output;
    ASSERT_EQ(raster_create(raster_make_header(1, 1), output), 1);
    const Mapping m = {0, 0, 0, c.x, 0, 0, 0, c.y};
    resample(input, m, output);
    unsigned char expected[3] = {0, 0, 0};
    if (c.column >= 0) raster_get_pixel(input, c.column, c.row, expected);
    EXPECT_EQ(output.pixels[0], expected[0]);
    EXPECT_EQ(output.pixels[1], expected[1]);
    EXPECT_EQ(output.pixels[2], expected[2]);
}

INSTANTIATE_TEST_SUITE_P(Cases, Selection, testing::ValuesIn(SELECTION_CASES),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// resample against the plain per-pixel formulas

// A source position truncated toward zero, or false when it does not fit a
// signed 32-bit integer (such a position counts as outside the input).
bool truncate_to_int32(double position, std::int32_t& result)
{
    if (std::isnan(position)) return false;
    const double truncated = std::trunc(position);
    if (truncated < -2147483648.0 || truncated > 2147483647.0) return false;
    result = static_cast<std::int32_t>(truncated);
    return true;
}

// The resampling loop written straight from its formulas, one library call
// per read and per store.
void reference_resample(const RasterImage& input, const Mapping& m, RasterImage& output)
{
    unsigned char colour[3] = {0, 0, 0};
    const std::int32_t hout = output.header.height;
    const double hin = input.header.height;
    for (std::int32_t i = 0; i < output.header.height; ++i) {
        for (std::int32_t j = 0; j < output.header.width; ++j) {
            const double u = j;
            const double v = hout - i;
            const double x = u * m.a + v * (u * m.c + m.b) + m.d;
            const double y = (u + 0.5) * m.e + v * (u * m.g + m.f) + m.h;
            std::int32_t xs = 0;
            std::int32_t ys = 0;
            if (truncate_to_int32(x + 0.5, xs) && truncate_to_int32((hin - y) + 0.5, ys)) {
                raster_get_pixel(input, xs, ys, colour);
            }
            raster_set_pixel(output, j, i, colour);
        }
    }
}

RasterImage random_raster(std::mt19937& random, int width, int height)
{
    RasterImage raster;
    raster_create(raster_make_header(width, height), raster);
    std::uniform_int_distribution<int> byte(0, 255);
    for (unsigned char& b : raster.pixels) b = static_cast<unsigned char>(byte(random));
    return raster;
}

// A coefficient of every size: -1 to 1 times a power of ten from
// 10^-exponents to 10^exponents, or, one time in ten, times 1e300.
double random_coefficient(std::mt19937& random, int exponents)
{
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-exponents, exponents);
    std::uniform_int_distribution<int> huge(0, 9);
    if (huge(random) == 0) return mantissa(random) * 1e300;
    return mantissa(random) * std::pow(10.0, exponent(random));
}

// Compares the two loops pixel by pixel, padding bytes included.
void expect_same_output(const RasterImage& input, const Mapping& m, int width, int height,
                        const std::string& what)
{
    RasterImage fast;
    RasterImage plain;
    ASSERT_EQ(raster_create(raster_make_header(width, height), fast), 1);
    ASSERT_EQ(raster_create(raster_make_header(width, height), plain), 1);
    resample(input, m, fast);
    reference_resample(input, m, plain);
    if (fast.pixels == plain.pixels) return;
    for (std::size_t k = 0; k < fast.pixels.size(); ++k) {
        if (fast.pixels[k] != plain.pixels[k]) {
            ADD_FAILURE() << what << ": first difference at pixel byte " << k << " (row "
                          << k / fast.row_stride << ")";
            return;
        }
    }
}

// Control points drawn near the input, far beyond it and across the 32-bit
// range, fitted as warp fits them.
TEST(ResampleMatchesFormulas, RandomControlPoints)
{
    std::mt19937 random(20261220);
    const RasterImage input = random_raster(random, 211, 157);
    const std::int32_t spreads[] = {4, 300, 100000, 2000000000};
    std::uniform_int_distribution<int> size(1, 260);
    for (int trial = 0; trial < 160; ++trial) {
        const std::int32_t spread = spreads[trial % 4];
        std::uniform_int_distribution<std::int32_t> offset(-spread, spread);
        const std::int32_t w = input.header.width;
        const std::int32_t h = input.header.height;
        auto near = [&](std::int32_t base) {
            return static_cast<std::int32_t>(
                std::max<std::int64_t>(INT32_MIN, std::min<std::int64_t>(INT32_MAX,
                                                                         std::int64_t(base) + offset(random))));
        };
        WarpParams params = {near(0), near(0), near(w), near(0),
                             near(0), near(h), near(w), near(h),
                             size(random), size(random)};
        Mapping m;
        ASSERT_EQ(mapping_fit(params, m), 1);
        expect_same_output(input, m, params.width, params.height,
                           "trial " + std::to_string(trial));
    }
}

// Coefficients of every size, including ones whose sums overflow to
// infinity or become NaN.
TEST(ResampleMatchesFormulas, RandomCoefficients)
{
    std::mt19937 random(4242);
    const RasterImage input = random_raster(random, 64, 48);
    auto coefficient = [&]() { return random_coefficient(random, 6); };
    for (int trial = 0; trial < 200; ++trial) {
        const Mapping m = {coefficient(), coefficient(), coefficient(), coefficient() * 100,
                           coefficient(), coefficient(), coefficient(), coefficient() * 100};
        expect_same_output(input, m, 90, 70, "trial " + std::to_string(trial));
    }
    // Outputs without pixels: nothing is read or written.
    const Mapping identity = {1, 0, 0, 0, 0, 1, 0, 0};
    expect_same_output(input, identity, 0, 70, "no columns");
    expect_same_output(input, identity, 90, 0, "no rows");
}

// Stretches (no b, c, e or g term; either sign of zero), which find each
// column's and each row's source once and copy repeated rows: eight zeros
// to larger, smaller and odd sizes, and stretches shifted partly or wholly
// off the input, flipped, or with coefficients of every size.
TEST(ResampleMatchesFormulas, Stretches)
{
    std::mt19937 random(2612);
    const RasterImage input = random_raster(random, 37, 29);
    for (const WarpParams& size : {WarpParams{0, 0, 0, 0, 0, 0, 0, 0, 74, 58}, WarpParams{0, 0, 0, 0, 0, 0, 0, 0, 13, 11},
                                   WarpParams{0, 0, 0, 0, 0, 0, 0, 0, 100, 3}, WarpParams{0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
                                   WarpParams{-20, 5, 50, 5, -20, 40, 50, 40, 61, 47}}) {
        Mapping m;
        ASSERT_EQ(mapping_fit(default_corners_apply(size, input.header), m), 1);
        ASSERT_EQ(m.b, 0.0);
        ASSERT_EQ(m.e, 0.0);
        expect_same_output(input, m, size.width, size.height,
                           std::to_string(size.width) + " x " + std::to_string(size.height));
    }
    std::uniform_int_distribution<int> sign(0, 1);
    auto coefficient = [&]() { return random_coefficient(random, 3); };
    auto zero = [&]() { return sign(random) ? 0.0 : -0.0; };
    for (int trial = 0; trial < 200; ++trial) {
        const Mapping m = {coefficient(), zero(), zero(), coefficient() * 10,
                           zero(),        coefficient(), zero(), coefficient() * 10};
        expect_same_output(input, m, 45, 33, "trial " + std::to_string(trial));
    }
}

// One large output, a skewed quadrilateral partly outside the input.
TEST(ResampleMatchesFormulas, LargeSkewedOutput)
{
    std::mt19937 random(7);
    const RasterImage input = random_raster(random, 1201, 997);
    const WarpParams params = {-37, 25, 1250, -61, 13, 1013, 1177, 958, 2003, 1499};
    Mapping m;
    ASSERT_EQ(mapping_fit(params, m), 1);
    expect_same_output(input, m, params.width, params.height, "large");
}

// The bands of a stream make the same bytes as the formulas whatever the
// number of threads and the band size: the working colour carries across
// bands as it does across rows.  Odd sizes, a single row and a single
// column, and a mapping mostly outside the input, where long runs of pixels
// take the carried colour.
TEST(ResampleMatchesFormulas, AnyThreadsAnyBands)
{
    std::mt19937 random(31);
    const RasterImage input = random_raster(random, 53, 41);
    const WarpParams mappings[] = {{-7, 3, 60, -5, 2, 45, 58, 40, 97, 61},
                                   {0, 0, 53, 0, 0, 41, 53, 41, 1, 33},
                                   {0, 0, 53, 0, 0, 41, 53, 41, 29, 1},
                                   {400, 300, 460, 300, 20, 380, 460, 390, 31, 77}};
    for (const WarpParams& params : mappings) {
        Mapping m;
        ASSERT_EQ(mapping_fit(params, m), 1);
        RasterImage plain;
        ASSERT_EQ(raster_create(raster_make_header(params.width, params.height), plain), 1);
        reference_resample(input, m, plain);
        const std::size_t row_bytes = static_cast<std::size_t>(params.width) * 3;
        for (int threads : {1, 2, 3, 8}) {
            for (std::int32_t band_rows : {1, 2, 7, 0}) {
                std::vector<unsigned char> bytes;
                ASSERT_EQ(resample_stream(raster_view(input), m, params.width, params.height, threads, band_rows,
                                          [&](const RowBand& band) {
                                              bytes.insert(bytes.end(), band.pixels,
                                                           band.pixels + band.rows * row_bytes);
                                              return 1;
                                          }),
                          1);
                std::vector<unsigned char> expected;
                for (std::int32_t y = 0; y < params.height; ++y) {
                    const unsigned char* row = plain.pixels.data() + y * plain.row_stride;
                    expected.insert(expected.end(), row, row + row_bytes);
                }
                EXPECT_EQ(bytes, expected) << params.width << " x " << params.height << ", " << threads
                                           << " threads, bands of " << band_rows;
            }
        }
    }
}

}  // namespace
