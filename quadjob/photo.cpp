// photo.cpp -- the photo through the GDAL library: its georeferencing, its
// coverage of the DEM's area, and its GIF.
//
// The GIF lies in the DEM's own coordinate system (UTM, or geographic for
// a geographic DEM), north up, k GIF pixels to a DEM spacing, and aligned
// so that every DEM post falls on a GIF pixel's centre (in y on a pixel's
// edge where the record moves the corners by half a spacing and k is odd:
// see rect_record_make).  Both warps of the job are then the same bilinear
// map of the same ground points: the photo's and the terrain's rasters
// agree at every pixel, not only at the four corners, and the record's
// integers are exact.
#include "photo.h"

#include "platform.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <gif_lib.h>
#include <libimagequant.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Points along each side of the area tested for the coverage.
constexpr int SIDE_SAMPLES = 64;
// libimagequant's speed, 1 to 10: 8 is several times faster than its
// default 4 and differs from it by little on photos.
constexpr int QUANTISER_SPEED = 8;

// A GDAL option list, freed on every way out.
struct OptionList {
    // CSLAddString may return a different pointer than it was given, so add stores the result back
    // each time. It copies the string, which lets callers pass temporaries such as a joined "KEY="
    // + value.
    char** list = nullptr;
    ~OptionList() { CSLDestroy(list); }
    void add(const char* a) { list = CSLAddString(list, a); }
    void add(const std::string& a) { add(a.c_str()); }
};

struct TransformerCloser {
    void operator()(void* t) const { GDALDestroyGenImgProjTransformer(t); }
};
using TransformerPtr = std::unique_ptr<void, TransformerCloser>;

// From the DEM's coordinate system to the photo's pixels and lines.
TransformerPtr transformer_make(const Photo& photo, const DemArea& area)
{
    // The destination dataset is null, so the far side of the transformer is plain coordinates in
    // DST_SRS rather than pixels of a raster. An empty override adds no SRC_SRS, and GDAL then
    // uses the system stored in the photo. The override must already be in a form GDAL accepts;
    // photo_open turns it into WKT.
    OptionList options;
    options.add("DST_SRS=" + area.srs_wkt);
    if (!photo.srs_override.empty()) options.add("SRC_SRS=" + photo.srs_override);
    return TransformerPtr(GDALCreateGenImgProjTransformer2(photo.dataset.get(), nullptr, options.list));
}

const char* gdal_message()
{
    // GDAL keeps only its latest message, so this belongs directly after the failing call. The
    // text is GDAL's own buffer and can change with the next GDAL call: print it at once, don't
    // keep it.
    const char* message = CPLGetLastErrorMsg();
    return message && *message ? message : "unknown reason";
}

}  // namespace

void PhotoCloser::operator()(void* dataset) const
{
    if (dataset) GDALClose(static_cast<GDALDatasetH>(dataset));
}

// Needs path and, if wanted, srs_override set beforehand. It succeeds only for a photo with a
// band, a georeferencing and a known coordinate system, and leaves the dataset open in photo for
// the functions below, which use it without checking it again.
int photo_open(Photo& photo)
{
    photo.dataset.reset(GDALOpen(photo.path.c_str(), GA_ReadOnly));
    if (!photo.dataset) {
        std::fprintf(stderr, "quadjob: cannot read the photo \"%s\": %s\n", photo.path.c_str(), gdal_message());
        return 0;
    }
    GDALDatasetH dataset = photo.dataset.get();
    photo.width = GDALGetRasterXSize(dataset);
    photo.height = GDALGetRasterYSize(dataset);
    if (GDALGetRasterCount(dataset) < 1) {
        std::fprintf(stderr, "quadjob: the photo \"%s\" holds no image band.\n", photo.path.c_str());
        return 0;
    }
    double transform[6];
    const bool has_transform = GDALGetGeoTransform(dataset, transform) == CE_None;
    // Three ground control points are the fewest that fix an affine map, so one or two count as
    // none.
    const bool has_gcps = GDALGetGCPCount(dataset) >= 3;
    if (!has_transform && !has_gcps) {
        std::fprintf(stderr,
                     "quadjob: the photo \"%s\" has no georeferencing (no geotransform, world file or ground "
                     "control points): quadjob cannot tell where it lies.\n",
                     photo.path.c_str());
        return 0;
    }
    // With an override the photo's own system is never looked at, so a photo without one is
    // accepted here.
    if (!photo.srs_override.empty()) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        const bool known = OSRSetFromUserInput(srs, photo.srs_override.c_str()) == OGRERR_NONE;
        char* wkt = nullptr;
        if (known) OSRExportToWkt(srs, &wkt);
        // Only a successful export replaces the user's text. After a failed lookup wkt is still
        // null, so the message below quotes what the user typed.
        if (wkt) photo.srs_override = wkt;
        CPLFree(wkt);
        OSRDestroySpatialReference(srs);
        if (!known) {
            std::fprintf(stderr, "quadjob: --photo-srs: unknown coordinate system \"%s\".\n",
                         photo.srs_override.c_str());
            return 0;
        }
        return 1;
    }
    // The geotransform wins when a photo has both kinds of georeferencing. This handle belongs to
    // the dataset and must not be destroyed here, unlike the one created for the override.
    OGRSpatialReferenceH srs = has_transform ? GDALGetSpatialRef(dataset) : GDALGetGCPSpatialRef(dataset);
    if (!srs) {
        std::fprintf(stderr,
                     "quadjob: the photo \"%s\" has no coordinate system; name it with --photo-srs (for "
                     "instance --photo-srs EPSG:26916).\n",
                     photo.path.c_str());
        return 0;
    }
    return 1;
}

// Replaces each point, given in the DEM's ground units, by its column and line in the photo, as
// fractions with (0, 0) at the outer corner of the first pixel. It returns 0 as soon as one point
// does not transform; the points before it are overwritten by then, so the vector is of no use
// after a failure.
int photo_positions(const Photo& photo, const DemArea& area, std::vector<Point>& points)
{
    TransformerPtr transformer = transformer_make(photo, area);
    if (!transformer) return 0;
    std::vector<double> x(points.size()), y(points.size()), z(points.size(), 0.0);
    std::vector<int> ok(points.size(), 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Geographic DEMs count in arc-seconds but their system is in degrees: -320400 / 3600
        // gives -89. For UTM the factor is 1.
        x[i] = points[i].x * area.crs_per_ground;
        y[i] = points[i].y * area.crs_per_ground;
    }
    // TRUE runs the transformer backwards, from destination coordinates to source pixels. Success
    // is judged point by point from ok, which starts at 0, so a point GDAL leaves untouched counts
    // as failed.
    GDALGenImgProjTransform(transformer.get(), TRUE, static_cast<int>(points.size()), x.data(), y.data(),
                            z.data(), ok.data());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!ok[i]) return 0;
        points[i] = {x[i], y[i]};
    }
    return 1;
}

// Tests points along the sides as well as the corners, because a straight side in the DEM's system
// can bend in the photo's and leave the photo between two corners that lie inside it.
int photo_covers(const Photo& photo, const DemArea& area)
{
    // The area's outline: UL - UR - LR - LL, SIDE_SAMPLES points a side.
    const Point* g = area.ground.data();
    // The first corner is repeated at the end so that side + 1 is a valid index for the last side
    // too.
    const Point outline[5] = {g[UPPER_LEFT], g[UPPER_RIGHT], g[LOWER_RIGHT], g[LOWER_LEFT], g[UPPER_LEFT]};
    std::vector<Point> points;
    for (int side = 0; side < 4; ++side) {
        for (int i = 0; i < SIDE_SAMPLES; ++i) {
            // t runs from 0 to 63/64: the end of a side is left to the next side, so no corner is
            // taken twice and the outline has 4 * 64 = 256 points.
            const double t = static_cast<double>(i) / SIDE_SAMPLES;
            points.push_back({outline[side].x + t * (outline[side + 1].x - outline[side].x),
                              outline[side].y + t * (outline[side + 1].y - outline[side].y)});
        }
    }
    // And one DEM spacing east and north of the first corner, for the
    // photo's pixel size on the ground.
    points.push_back({g[UPPER_LEFT].x + area.res_x, g[UPPER_LEFT].y});
    points.push_back({g[UPPER_LEFT].x, g[UPPER_LEFT].y + area.res_y});
    // Separates the outline, at 0 to 255, from the two extra points at 256 and 257. Those serve
    // only to measure the pixel size and must stay out of the coverage test.
    const std::size_t outline_points = 4 * SIDE_SAMPLES;
    if (!photo_positions(photo, area, points)) {
        std::fprintf(stderr,
                     "quadjob: the DEM's area cannot be found in the photo \"%s\": its coordinates do not "
                     "transform (%s).\n",
                     photo.path.c_str(), gdal_message());
        return 0;
    }
    // Each value is the largest overshoot past one edge, in photo pixels, and stays 0 if there is
    // none. In a photo 5000 wide, a point at x = -12.5 gives left 12.5 and one at x = 5003 gives
    // right 3.
    double left = 0, right = 0, top = 0, bottom = 0;
    for (std::size_t i = 0; i < outline_points; ++i) {
        left = std::max(left, -points[i].x);
        right = std::max(right, points[i].x - photo.width);
        top = std::max(top, -points[i].y);
        bottom = std::max(bottom, points[i].y - photo.height);
    }
    // Absorbs rounding in the transform, so an area ending exactly on the photo's edge still
    // counts as covered.
    constexpr double TOLERANCE = 1e-6;
    if (left <= TOLERANCE && right <= TOLERANCE && top <= TOLERANCE && bottom <= TOLERANCE) return 1;

    // The ground length of a photo pixel, from the DEM spacing in pixels.
    const Point origin = points[0];
    const Point east = points[outline_points];
    const Point north = points[outline_points + 1];
    double spacing_metres = area.res_x;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as
    // long as at the equator. The latitude is in arc-seconds, hence the division before the
    // conversion to radians.
    if (!area.utm) spacing_metres = area.res_x / 3600.0 * METRES_PER_DEGREE * std::cos(g[UPPER_LEFT].y / 3600.0 * M_PI / 180.0);
    const double pixels_per_spacing =
        std::max(std::hypot(east.x - origin.x, east.y - origin.y), std::hypot(north.x - origin.x, north.y - origin.y));
    const double metres_per_pixel = pixels_per_spacing > 0 ? spacing_metres / pixels_per_spacing : 0;
    std::string shortfalls;
    const struct { const char* side; double pixels; } sides[] = {
        {"left", left}, {"right", right}, {"top", top}, {"bottom", bottom}};
    for (const auto& s : sides) {
        if (s.pixels <= TOLERANCE) continue;
        char text[160];
        // Pixels are rounded up so that a small shortfall never reads as 0, while the metres come
        // from the unrounded value: 12.3 pixels of 2 m print as 13 pixels, about 25 m.
        std::snprintf(text, sizeof text, "%s%.0f pixels (about %.0f m) beyond its %s edge",
                      shortfalls.empty() ? "" : ", ", std::ceil(s.pixels), s.pixels * metres_per_pixel, s.side);
        shortfalls += text;
    }
    std::fprintf(stderr, "quadjob: the photo \"%s\" does not cover the DEM's area: the area reaches %s.\n",
                 photo.path.c_str(), shortfalls.c_str());
    return 0;
}

// Works in four steps: a virtual copy with one or three byte bands, a warp onto the grid in
// memory, a read into one interleaved buffer, and a reduction to a palette. Photo must have passed
// photo_open. Use gif only when this returns 1, since a failed remapping leaves it partly filled.
int photo_gif_make(const Photo& photo, const DemArea& area, const GifGrid& grid, GifImage& gif)
{
    // The bands to take: the colours of a colour table, the first three of
    // a colour photo, or the one of a grey one; as bytes.
    GDALDatasetH source = photo.dataset.get();
    GDALRasterBandH first = GDALGetRasterBand(source, 1);
    // A colour table sits on a single band but is expanded to three, so it counts as 3 here. A
    // photo with two bands and no table gives 1, and its second band is dropped.
    const int bands = GDALGetRasterCount(source) >= 3 || GDALGetRasterColorTable(first) ? 3 : 1;
    OptionList translate_args;
    translate_args.add("-of");
    translate_args.add("VRT");
    if (GDALGetRasterColorTable(first)) {
        translate_args.add("-expand");
        translate_args.add("rgb");
    } else {
        for (int b = 1; b <= bands; ++b) {
            translate_args.add("-b");
            translate_args.add(std::to_string(b));
        }
        // Without -scale, values above 255 would be clamped to white. Given no range, it stretches
        // the values found in the band to the byte range, so 1200 in a band of 200 to 2200 lands
        // near the middle.
        if (GDALGetRasterDataType(first) != GDT_Byte) {
            translate_args.add("-ot");
            translate_args.add("Byte");
            translate_args.add("-scale");
        }
    }
    if (!photo.srs_override.empty()) {
        translate_args.add("-a_srs");
        translate_args.add(photo.srs_override);
    }
    std::unique_ptr<GDALTranslateOptions, void (*)(GDALTranslateOptions*)> translate_options(
        GDALTranslateOptionsNew(translate_args.list, nullptr), GDALTranslateOptionsFree);
    // A VRT holds no pixels of its own: they are read from the photo while the warp runs, so the
    // photo's dataset must stay open until then.
    PhotoPtr bands_only(GDALTranslate("", source, translate_options.get(), nullptr));
    if (!bands_only) {
        std::fprintf(stderr, "quadjob: cannot read the photo \"%s\": %s\n", photo.path.c_str(), gdal_message());
        return 0;
    }

    GDALDriverH memory = GDALGetDriverByName("MEM");
    PhotoPtr target(GDALCreate(memory, "", grid.width, grid.height, bands, GDT_Byte, nullptr));
    if (!target) {
        std::fprintf(stderr, "quadjob: no memory for the GIF of %d x %d pixels.\n", grid.width, grid.height);
        return 0;
    }
    const double c = area.crs_per_ground;
    // The origin is the outer corner of the upper left pixel, not its centre, and the y step is
    // negative because rows run south. With x0 = 500000, px = 10 and c = 1, column 3 begins at
    // 500030.
    double transform[6] = {grid.x0 * c, grid.px * c, 0.0, grid.y0 * c, 0.0, -grid.py * c};
    GDALSetGeoTransform(target.get(), transform);
    GDALSetProjection(target.get(), area.srs_wkt.c_str());

    OptionList warp_args;
    // "-wo" must stay last in this list: it takes the next argument, the NUM_THREADS setting added
    // below, as its value.
    for (const char* a : {"-r", "bilinear", "-multi", "-wo"}) warp_args.add(a);
    warp_args.add("NUM_THREADS=" + std::to_string(thread_count(std::int64_t{1} << 30, 0)));
    std::unique_ptr<GDALWarpAppOptions, void (*)(GDALWarpAppOptions*)> warp_options(
        GDALWarpAppOptionsNew(warp_args.list, nullptr), GDALWarpAppOptionsFree);
    GDALDatasetH sources[1] = {bands_only.get()};
    int usage_error = 0;
    // The warp writes into target, whose geotransform and projection must be set by now because
    // they define the output grid. The handle returned is target itself, so it is only tested and
    // not owned a second time.
    if (!GDALWarp(nullptr, target.get(), 1, sources, warp_options.get(), &usage_error)) {
        std::fprintf(stderr, "quadjob: cannot reproject the photo \"%s\": %s\n", photo.path.c_str(), gdal_message());
        return 0;
    }

    const std::size_t pixels = static_cast<std::size_t>(grid.width) * grid.height;
    std::vector<unsigned char> rgb(pixels * bands);
    // The spacings interleave the bands by pixel: with 3 bands, pixel i takes bytes 3i to 3i + 2.
    // The loop below relies on this.
    if (GDALDatasetRasterIO(target.get(), GF_Read, 0, 0, grid.width, grid.height, rgb.data(), grid.width,
                            grid.height, GDT_Byte, bands, nullptr, bands, bands * grid.width, 1) != CE_None) {
        std::fprintf(stderr, "quadjob: cannot read the photo \"%s\": %s\n", photo.path.c_str(), gdal_message());
        return 0;
    }
    std::vector<unsigned char> rgba(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = &rgb[i * bands];
        // A grey photo repeats its one value in all three channels. Alpha is 255 throughout, so no
        // palette entry goes to transparency.
        rgba[4 * i] = p[0];
        rgba[4 * i + 1] = p[bands == 3 ? 1 : 0];
        rgba[4 * i + 2] = p[bands == 3 ? 2 : 0];
        rgba[4 * i + 3] = 255;
    }

    // At most 256 colours, dithered.
    std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
    if (!attr) return 0;
    liq_set_max_colors(attr.get(), 256);
    liq_set_speed(attr.get(), QUANTISER_SPEED);
    // The image refers to rgba instead of copying it, so the buffer must live unchanged until the
    // remapping is done.
    std::unique_ptr<liq_image, void (*)(liq_image*)> image(
        liq_image_create_rgba(attr.get(), rgba.data(), grid.width, grid.height, 0), liq_image_destroy);
    liq_result* quantized = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &quantized) != LIQ_OK) {
        std::fprintf(stderr, "quadjob: cannot reduce the photo \"%s\" to 256 colours.\n", photo.path.c_str());
        return 0;
    }
    std::unique_ptr<liq_result, void (*)(liq_result*)> result(quantized, liq_result_destroy);
    liq_set_dithering_level(result.get(), 1.0f);
    gif.width = grid.width;
    gif.height = grid.height;
    // One byte per pixel, rows top to bottom without padding: gif_write finds row y at y * width.
    gif.indices.assign(pixels, 0);
    if (liq_write_remapped_image(result.get(), image.get(), gif.indices.data(), pixels) != LIQ_OK) {
        std::fprintf(stderr, "quadjob: cannot reduce the photo \"%s\" to 256 colours.\n", photo.path.c_str());
        return 0;
    }
    // Fetched after the remapping, which may still adjust the palette; an earlier copy might not
    // match the indices.
    const liq_palette* palette = liq_get_palette(result.get());
    gif.palette.clear();
    for (unsigned int i = 0; i < palette->count; ++i) {
        gif.palette.push_back(palette->entries[i].r);
        gif.palette.push_back(palette->entries[i].g);
        gif.palette.push_back(palette->entries[i].b);
    }
    return 1;
}

namespace {

// giflib's write callback. UserData is the stream handed to EGifOpen, and a count below length
// tells giflib that the write failed.
int gif_output(GifFileType* gif, const GifByteType* bytes, int length)
{
    return static_cast<int>(std::fwrite(bytes, 1, static_cast<std::size_t>(length), static_cast<std::FILE*>(gif->UserData)));
}

}  // namespace

// Once the file is open, each step runs only if written still holds, and every path reaches the
// clean-up at the end. output_close gets the outcome and reports it to the caller.
int gif_write(const std::string& path, const GifImage& image)
{
    FilePtr file(nullptr, std::fclose);
    if (!output_open(path.c_str(), "wb", file, "quadjob: cannot create \"%s\".\n")) return 0;
    // The colour table of a GIF holds a power of two of colours.
    int colors = 2;
    const int used = static_cast<int>(image.palette.size() / 3);
    while (colors < used) colors *= 2;
    // Entries past the used ones are black padding: 200 colours give a table of 256. An empty
    // palette still gets two entries, the smallest table a GIF allows.
    std::vector<GifColorType> table(static_cast<std::size_t>(colors), GifColorType{0, 0, 0});
    for (int i = 0; i < used; ++i) {
        table[i] = {image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
    }
    int error = 0;
    GifFileType* gif = EGifOpen(file.get(), gif_output, &error);
    bool written = gif != nullptr;
    ColorMapObject* map = written ? GifMakeMapObject(colors, table.data()) : nullptr;
    // The map becomes the table of the whole GIF, and the null in the image descriptor makes the
    // image use it. giflib keeps its own copy, so map remains ours to free.
    written = written && map && EGifPutScreenDesc(gif, image.width, image.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
    for (int y = 0; written && y < image.height; ++y) {
        auto* row = const_cast<GifPixelType*>(&image.indices[static_cast<std::size_t>(y) * image.width]);
        written = EGifPutLine(gif, row, image.width) == GIF_OK;
    }
    // Runs after a failed step too, because it releases gif. It writes the GIF's trailer through
    // gif_output, so it must come before output_close, and its own failure spoils the file as
    // well.
    if (gif && EGifCloseFile(gif, &error) != GIF_OK) written = false;
    GifFreeMapObject(map);
    return output_close(path.c_str(), file, written, "quadjob: cannot write \"%s\".\n");
}
