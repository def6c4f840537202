// alignment.cpp -- how far the texture of a job lies off its terrain.
//
// From the job folder's products alone: the colour raster the job blended
// into the texture is made again (tint's colours of elevation.tga through
// palette.tga, stretched to the texture's size as warp does), the blend is
// undone byte by byte with blend's own rule, and the photo's luminance is
// correlated with a shading of the elevations at the same positions.  The
// shading's light comes from the direction that fits the photo best, so a
// photo lit from any side is measured.  The best shift within SEARCH
// pixels, refined by a parabola through its neighbours, is the offset;
// over the whole texture and each quarter.
#include "quadjob.h"

#include "blend.h"
#include "platform.h"
#include "scenejob.h"
#include "tint.h"
#include "warp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Shifts tried in each direction, in texture pixels.
constexpr int SEARCH = 3;
// Radius of the mean taken off both planes, in texture pixels.
constexpr int HIGH_PASS_RADIUS = 4;
// The windows keep this far from the texture's edges.
constexpr int EDGE = 8;
// The smallest texture side that leaves quarters to measure.
constexpr int SMALLEST_SIDE = 8 * EDGE;
// Below this correlation the photo does not follow the terrain's shading.
constexpr double MIN_CORRELATION = 0.1;
// A texture byte must take at least this many values as the photo's byte
// goes from 0 to 255 for the photo to be recovered.
constexpr int MIN_PHOTO_LEVELS = 32;
// Within this offset, in texture pixels, the photo lies on the terrain.
constexpr double ALIGNED_LIMIT = 1.0;

struct Sums {
    double a = 0, b = 0, aa = 0, bb = 0, ab = 0, n = 0;
    void add(const Sums& o)
    {
        a += o.a;
        b += o.b;
        aa += o.aa;
        bb += o.bb;
        ab += o.ab;
        n += o.n;
    }
    double correlation() const
    {
        if (n < 2) return 0;
        const double cov = ab - a * b / n;
        const double va = aa - a * a / n;
        const double vb = bb - b * b / n;
        return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
    }
};

Sums window_sums(const Plane& a, const Plane& b, const Window& w, int dx, int dy)
{
    Sums s;
    for (int y = w.y0; y < w.y1; ++y) {
        const double* pa = &a.values[static_cast<std::size_t>(y) * a.width];
        const double* pb = &b.values[static_cast<std::size_t>(y + dy) * b.width + dx];
        for (int x = w.x0; x < w.x1; ++x) {
            const double u = pa[x], v = pb[x];
            s.a += u;
            s.b += v;
            s.aa += u * u;
            s.bb += v * v;
            s.ab += u * v;
        }
    }
    s.n = static_cast<double>(w.x1 - w.x0) * (w.y1 - w.y0);
    return s;
}

using ShiftTable = std::array<double, (2 * SEARCH + 1) * (2 * SEARCH + 1)>;

Shift table_best(const ShiftTable& table)
{
    const int side = 2 * SEARCH + 1;
    int best = 0;
    for (int i = 1; i < side * side; ++i) {
        if (table[i] > table[best]) best = i;
    }
    const int bx = best % side, by = best / side;
    Shift shift;
    shift.correlation = table[best];
    shift.at_limit = bx == 0 || by == 0 || bx == side - 1 || by == side - 1;
    auto refine = [&](int before, int after) {
        const double curve = table[before] - 2 * table[best] + table[after];
        return curve < 0 ? 0.5 * (table[before] - table[after]) / curve : 0.0;
    };
    shift.x = bx - SEARCH + (shift.at_limit ? 0.0 : refine(best - 1, best + 1));
    shift.y = by - SEARCH + (shift.at_limit ? 0.0 : refine(best - side, best + side));
    return shift;
}

const char* const PRODUCT_MESSAGE =
    "quadjob: cannot read \"%s\": the job in \"%s\" has not run, or did not finish.\n";

int product_read(const fs::path& dir, const char* name, RasterImage& raster)
{
    const std::string path = (dir / name).string();
    if (raster_read(path.c_str(), raster) && raster.header.width > 0 && raster.header.height > 0) return 1;
    std::fprintf(stderr, PRODUCT_MESSAGE, path.c_str(), dir.string().c_str());
    return 0;
}

// The raster stretched to width x height as the job's second warp line
// stretches the colours: warp with eight zeros.
int stretched(const RasterImage& input, std::int32_t width, std::int32_t height, RasterImage& output)
{
    WarpParams params{0, 0, 0, 0, 0, 0, 0, 0, width, height};
    params = default_corners_apply(params, input.header);
    Mapping mapping{};
    if (!mapping_fit(params, mapping)) return 0;
    TGAFILEHEADER header = input.header;
    header.width = static_cast<std::uint16_t>(width);
    header.height = static_cast<std::uint16_t>(height);
    if (!raster_create(header, output)) return 0;
    resample(input, mapping, output);
    return 1;
}

// Pixel (x, y), y from the top, of a raster stored bottom row first.
const unsigned char* pixel_from_top(const RasterImage& raster, int x, int y)
{
    return &raster.pixels[static_cast<std::size_t>(raster.header.height - 1 - y) * raster.row_stride + 3 * x];
}

// For each colour byte x2 and texture byte t, the mean photo byte x1 that
// blend merges with x2 into t (NaN where none does).
std::vector<double> blend_inverse(const BlendRule& rule, int& levels)
{
    std::vector<double> sum(256 * 256, 0.0), count(256 * 256, 0.0);
    levels = 256;
    for (int x2 = 0; x2 < 256; ++x2) {
        bool seen[256] = {};
        int distinct = 0;
        for (int x1 = 0; x1 < 256; ++x1) {
            const int t = merge_byte(rule, static_cast<unsigned char>(x1), static_cast<unsigned char>(x2));
            sum[x2 * 256 + t] += x1;
            count[x2 * 256 + t] += 1;
            if (!seen[t]) ++distinct;
            seen[t] = true;
        }
        levels = std::min(levels, distinct);
    }
    std::vector<double> inverse(256 * 256);
    for (std::size_t i = 0; i < inverse.size(); ++i) inverse[i] = count[i] > 0 ? sum[i] / count[i] : NAN;
    return inverse;
}

}  // namespace

Plane high_pass(const Plane& plane, int radius)
{
    // A summed-area table gives each square's sum in four look-ups.
    const int w = plane.width, h = plane.height;
    std::vector<double> sat(static_cast<std::size_t>(w + 1) * (h + 1), 0.0);
    for (int y = 0; y < h; ++y) {
        double row = 0;
        for (int x = 0; x < w; ++x) {
            row += plane.at(x, y);
            sat[static_cast<std::size_t>(y + 1) * (w + 1) + x + 1] = sat[static_cast<std::size_t>(y) * (w + 1) + x + 1] + row;
        }
    }
    Plane out{w, h, std::vector<double>(plane.values.size())};
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - radius), y1 = std::min(h, y + radius + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - radius), x1 = std::min(w, x + radius + 1);
            const double sum = sat[static_cast<std::size_t>(y1) * (w + 1) + x1] - sat[static_cast<std::size_t>(y0) * (w + 1) + x1] -
                               sat[static_cast<std::size_t>(y1) * (w + 1) + x0] + sat[static_cast<std::size_t>(y0) * (w + 1) + x0];
            out.at(x, y) = plane.at(x, y) - sum / (static_cast<double>(x1 - x0) * (y1 - y0));
        }
    }
    return out;
}

Shift best_shift(const Plane& a, const Plane& b, const Window& window)
{
    ShiftTable table{};
    for (int dy = -SEARCH; dy <= SEARCH; ++dy) {
        for (int dx = -SEARCH; dx <= SEARCH; ++dx) {
            table[(dy + SEARCH) * (2 * SEARCH + 1) + dx + SEARCH] = window_sums(a, b, window, dx, dy).correlation();
        }
    }
    return table_best(table);
}

int alignment_check(const std::string& job_dir)
{
    const fs::path dir(job_dir);
    if (!file_is_directory(job_dir.c_str())) {
        std::fprintf(stderr, "quadjob: \"%s\" is not a job folder.\n", job_dir.c_str());
        return QUADJOB_PRODUCTS;
    }
    JobSettings settings;
    settings_defaults_set(settings);
    const std::string settings_path = (dir / "scenejob.conf").string();
    {
        FilePtr file = file_open(settings_path.c_str(), "r");
        if (!file) {
            std::fprintf(stderr, "quadjob: cannot read the job's settings \"%s\".\n", settings_path.c_str());
            return QUADJOB_PRODUCTS;
        }
        if (settings_read(file.get(), settings_path.c_str(), settings) == READ_LONG_LINE) return QUADJOB_PRODUCTS;
    }
    RasterImage elevation, texture, palette;
    if (!product_read(dir, "elevation.tga", elevation) || !product_read(dir, "texture.tga", texture) ||
        !product_read(dir, "palette.tga", palette)) {
        return QUADJOB_PRODUCTS;
    }
    const int width = texture.header.width, height = texture.header.height;
    if (width < SMALLEST_SIDE || height < SMALLEST_SIDE) {
        std::fprintf(stderr, "quadjob: the texture is %d x %d pixels: too small to measure (at least %d a side).\n",
                     width, height, SMALLEST_SIDE);
        return QUADJOB_UNCHECKABLE;
    }

    // The blend, from the settings: the operator and its two factors.
    BlendRule rule{BLEND_ADD, 0, 0};
    char op[LINE_BUFFER_SIZE] = "";
    double f1 = 0, f2 = 0;
    if (std::sscanf(settings.color_operator, "%511s %lf %lf", op, &f1, &f2) < 1 || !operator_parse(op, rule.op)) {
        std::fprintf(stderr, "quadjob: the job's colour operator \"%s\" is not blend's.\n", settings.color_operator);
        return QUADJOB_UNCHECKABLE;
    }
    rule.factor1 = f1;
    rule.factor2 = f2;
    int levels = 0;
    const std::vector<double> inverse = blend_inverse(rule, levels);
    if (levels < MIN_PHOTO_LEVELS) {
        std::fprintf(stderr, "quadjob: with the colour operator \"%s\" the texture holds too little of the photo to measure.\n",
                     settings.color_operator);
        return QUADJOB_UNCHECKABLE;
    }

    // The colours and the elevations at the texture's positions.
    const std::vector<unsigned char> colors(palette.pixels.data(), palette.pixels.data() + 3 * palette.header.width);
    const ColorScale scale = color_scale_make(settings.lower_elevation, settings.upper_elevation, palette.header.width);
    RasterImage elevations;
    if (!stretched(elevation, width, height, elevations)) {
        std::fprintf(stderr, "quadjob: cannot stretch elevation.tga to the texture's size.\n");
        return QUADJOB_UNCHECKABLE;
    }
    Plane photo{width, height, std::vector<double>(static_cast<std::size_t>(width) * height)};
    Plane z = photo;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::int32_t e = elevation_decode(pixel_from_top(elevations, x, y));
            const unsigned char* color = &colors[static_cast<std::size_t>(color_index(scale, e)) * 3];
            const unsigned char* t = pixel_from_top(texture, x, y);
            double sum = 0;
            for (int c = 0; c < 3; ++c) {
                const double x1 = inverse[color[c] * 256 + t[c]];
                sum += std::isnan(x1) ? t[c] : x1;
            }
            photo.at(x, y) = sum;
            z.at(x, y) = e == ELEVATION_VOID ? 0 : e;
        }
    }

    // The slopes east and south; the light is the mix of both that fits the
    // photo best.
    Plane east = photo, south = photo;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int xl = std::max(0, x - 1), xr = std::min(width - 1, x + 1);
            const int yu = std::max(0, y - 1), yd = std::min(height - 1, y + 1);
            east.at(x, y) = z.at(xr, y) - z.at(xl, y);
            south.at(x, y) = z.at(x, yd) - z.at(x, yu);
        }
    }
    // The photo is taken as a mix of the slopes and of the elevation itself
    // (a colouring by height); the elevation's part is taken off the photo,
    // as it would pull the match toward the slopes' own direction, and the
    // slopes' part is the shading it is matched with.
    Plane photo_hp = high_pass(photo, HIGH_PASS_RADIUS);
    const Plane east_hp = high_pass(east, HIGH_PASS_RADIUS);
    const Plane south_hp = high_pass(south, HIGH_PASS_RADIUS);
    const Plane z_hp = high_pass(z, HIGH_PASS_RADIUS);
    const Plane* parts[3] = {&east_hp, &south_hp, &z_hp};
    double normal[3][4] = {};
    for (std::size_t i = 0; i < photo_hp.values.size(); ++i) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) normal[r][c] += parts[r]->values[i] * parts[c]->values[i];
            normal[r][3] += parts[r]->values[i] * photo_hp.values[i];
        }
    }
    double mix[3] = {0, 0, 0};
    if (solve_linear_system(3, &normal[0][0], mix) != 0 || !(normal[0][0] > 0) || !(normal[1][1] > 0)) {
        std::fprintf(stderr, "quadjob: the terrain is too flat to measure the photo against it.\n");
        return QUADJOB_UNCHECKABLE;
    }
    Plane shade = east_hp;
    for (std::size_t i = 0; i < shade.values.size(); ++i) {
        shade.values[i] = mix[0] * east_hp.values[i] + mix[1] * south_hp.values[i];
        photo_hp.values[i] -= mix[2] * z_hp.values[i];
    }

    // The four quarters, each measured on its own; the whole from their sums.
    const int mid_x = width / 2, mid_y = height / 2, right = width - EDGE, bottom = height - EDGE;
    const Window quarters[4] = {{"upper left", EDGE, EDGE, mid_x, mid_y},
                                {"upper right", mid_x, EDGE, right, mid_y},
                                {"lower left", EDGE, mid_y, mid_x, bottom},
                                {"lower right", mid_x, mid_y, right, bottom}};
    const int side = 2 * SEARCH + 1;
    std::array<std::array<Sums, side * side>, 4> sums;
    for (int q = 0; q < 4; ++q) {
        for (int dy = -SEARCH; dy <= SEARCH; ++dy) {
            for (int dx = -SEARCH; dx <= SEARCH; ++dx) {
                sums[q][(dy + SEARCH) * side + dx + SEARCH] = window_sums(photo_hp, shade, quarters[q], dx, dy);
            }
        }
    }
    ShiftTable whole_table{};
    for (int i = 0; i < side * side; ++i) {
        Sums s;
        for (int q = 0; q < 4; ++q) s.add(sums[q][i]);
        whole_table[i] = s.correlation();
    }
    struct Result {
        const char* name;
        Shift shift;
    };
    std::vector<Result> results{{"whole", table_best(whole_table)}};
    for (int q = 0; q < 4; ++q) {
        ShiftTable table{};
        for (int i = 0; i < side * side; ++i) table[i] = sums[q][i].correlation();
        results.push_back({quarters[q].name, table_best(table)});
    }

    std::printf("Alignment of the texture to the terrain in %s (texture pixels, %d x %d):\n", job_dir.c_str(),
                width, height);
    std::printf("  %-12s %8s %8s %12s\n", "part", "east", "south", "correlation");
    double worst = 0;
    const char* worst_name = "whole";
    bool beyond = false;
    for (const Result& r : results) {
        // The photo at (x, y) matches the terrain at (x + dx, y + dy): the
        // photo lies (-dx, -dy) from where it belongs.
        const double ox = -r.shift.x + 0.0, oy = -r.shift.y + 0.0;
        if (r.shift.at_limit) {
            std::printf("  %-12s %8s %8s %12.2f\n", r.name, "> 3", "> 3", r.shift.correlation);
            beyond = true;
        } else {
            std::printf("  %-12s %+8.2f %+8.2f %12.2f\n", r.name, ox, oy, r.shift.correlation);
        }
        const double offset = r.shift.at_limit ? SEARCH : std::hypot(ox, oy);
        if (offset > worst) {
            worst = offset;
            worst_name = r.name;
        }
    }
    if (results[0].shift.correlation < MIN_CORRELATION) {
        std::fprintf(stderr,
                     "quadjob: the photo does not follow the terrain's shading anywhere within %d pixels (best "
                     "correlation %.2f): it lies far off, or shows too little of the relief to measure.\n",
                     SEARCH, results[0].shift.correlation);
        return QUADJOB_UNCHECKABLE;
    }
    if (beyond) {
        std::printf("Misaligned: the photo lies more than %d pixels off the terrain (%s).\n", SEARCH, worst_name);
        return QUADJOB_MISALIGNED;
    }
    if (worst > ALIGNED_LIMIT) {
        std::printf("Misaligned: the photo lies %.2f pixels off the terrain (%s); the limit is %.0f.\n", worst,
                    worst_name, ALIGNED_LIMIT);
        return QUADJOB_MISALIGNED;
    }
    std::printf("Aligned: the photo lies on the terrain within %.2f pixels everywhere.\n", worst);
    return QUADJOB_OK;
}
