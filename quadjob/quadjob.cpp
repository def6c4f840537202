// quadjob.cpp -- a scenery job made from the user's own DEM and photo.
//
//   quadjob [--run] [--photo-srs SRS] DEM PHOTO JOB_DIR
//   quadjob --check JOB_DIR
//
// Steps of a job, every input tested before JOB_DIR is touched:
//   photo_open      the photo and its georeferencing (photo.cpp)
//   dem_unpack      a .gz or .zip DEM unpacked into a temporary folder
//   dem_area_read   relief's raster, corners and the four points (dem_area.cpp)
//   photo_covers    the photo holds the whole area
//   photo_gif_make  the photo on the GIF grid, 256 colours
//   job_write       the job folder: GIF, DEM, lookups, settings, palette
// then the scenejob command is printed, and with --run started in JOB_DIR.
#include "quadjob.h"

#include "photo.h"
#include "platform.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_spatialref.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char VERSION_TEXT[] =
    "quadjob 1.0 (the scenery tool chain)\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n";
const char USAGE_LINE[] =
    "Usage: quadjob [--run] [--photo-srs SRS] DEM PHOTO JOB_DIR\n"
    "  or:  quadjob --check JOB_DIR\n";

// The files of a job folder.
const char GIF_NAME[] = "photo.gif";
const char DEM_LIST_NAME[] = "demlist.txt";
const char RECT_NAME[] = "rectification.txt";
const char SETTINGS_NAME[] = "scenejob.conf";
const char PALETTE_NAME[] = "palette.tga";
// The texture is 60 % photo and 40 % elevation colour, as in the sample.
const char COLOR_OPERATOR[] = "+ 0.6 0.4";
// Bytes copied at a time.
constexpr std::size_t COPY_BLOCK = 1 << 20;
// The longest JOB_DIR path that fits the settings and lookup lines.
constexpr std::size_t JOB_DIR_LIMIT = 300;

struct Options {
    bool help = false;
    bool version = false;
    bool run = false;
    bool check = false;
    std::string photo_srs;
    std::vector<std::string> operands;
};

void help_print()
{
    std::printf("%s", USAGE_LINE);
    std::printf(
        "Make a scenery job from your own DEM and photo: the folder JOB_DIR gets\n"
        "what scenejob needs (the photo as a north-up GIF of 256 colours, the DEM,\n"
        "the DEM list and rectification record, the settings and the palette), and\n"
        "the scenejob command that makes the scenery is printed.\n"
        "\n"
        "DEM is a USGS ASCII DEM, UTM or geographic, plain, .gz or .zip.  PHOTO is a\n"
        "georeferenced raster GDAL reads (GeoTIFF, JPEG or PNG with a world file,\n"
        "JPEG 2000, ...) in any coordinate system; it must cover the DEM's area.\n"
        "JOB_DIR must not exist yet, or be empty.\n"
        "\n"
        "  --run             also run the job in JOB_DIR\n"
        "  --photo-srs SRS   the photo's coordinate system, when it names none\n"
        "                    (EPSG:26916, a WKT or PROJ string)\n"
        "  --check JOB_DIR   measure how far the texture of a job that has run lies\n"
        "                    off its terrain, over the whole and each quarter\n"
        "  --help            show this help and exit\n"
        "  --version         show the version and exit\n"
        "\n"
        "Exit status: 0 job made, or aligned within one pixel; 1 off by more than\n"
        "one pixel; 2 photo unreadable or not georeferenced; 3 photo does not cover\n"
        "the DEM; 4 DEM unreadable; 5 JOB_DIR not empty or not writable; 6 the job's\n"
        "products are missing; 7 the alignment cannot be measured; 8 the job failed;\n"
        "10 wrong arguments.\n");
}

// A wrong command line: what is wrong, the usage line and where help is.
int usage_error(const char* format, const char* detail)
{
    std::fprintf(stderr, "quadjob: ");
    std::fprintf(stderr, format, detail);
    std::fprintf(stderr, "\n%sTry 'quadjob --help' for more information.\n", USAGE_LINE);
    return 0;
}

int arguments_parse(int argc, char** argv, Options& options)
{
    bool options_end = false;
    for (int arg = 1; arg < argc; ++arg) {
        const char* text = argv[arg];
        const char* value = nullptr;
        if (options_end || text[0] != '-' || text[1] == '\0') {
            options.operands.push_back(text);
        } else if (std::strcmp(text, "--") == 0) {
            options_end = true;
        } else if (std::strcmp(text, "--help") == 0) {
            options.help = true;
        } else if (std::strcmp(text, "--version") == 0) {
            options.version = true;
        } else if (std::strcmp(text, "--run") == 0) {
            options.run = true;
        } else if (std::strcmp(text, "--check") == 0) {
            options.check = true;
        } else if (const OptionValue got = option_value(argc, argv, arg, "--photo-srs", value)) {
            if (got == OPTION_NO_VALUE) return usage_error("option '%s' requires an argument", text);
            options.photo_srs = value;
        } else {
            return usage_error("unrecognized option '%s'", text);
        }
    }
    if (options.help || options.version) return 1;
    const std::size_t wanted = options.check ? 1 : 3;
    if (options.check && (options.run || !options.photo_srs.empty())) {
        return usage_error("%s", "--check takes no other option");
    }
    if (options.operands.size() != wanted) {
        return usage_error("%s", options.operands.size() < wanted ? "missing operand" : "too many operands");
    }
    return 1;
}

// A temporary folder, removed with everything in it on every way out.
struct TempFolder {
    std::string path;
    TempFolder()
    {
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "quadjob-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder()
    {
        std::error_code error;
        if (!path.empty()) fs::remove_all(path, error);
    }
};

enum DemPacking { DEM_PLAIN, DEM_GZIP, DEM_ZIP };

DemPacking dem_packing(const std::string& path)
{
    unsigned char magic[4] = {0, 0, 0, 0};
    FilePtr file = file_open(path.c_str(), "rb");
    if (file && std::fread(magic, 1, 4, file.get()) >= 2) {
        if (magic[0] == 0x1f && magic[1] == 0x8b) return DEM_GZIP;
        if (magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4) return DEM_ZIP;
    }
    return DEM_PLAIN;
}

bool ends_with_nocase(const std::string& text, const char* ending)
{
    const std::size_t n = std::strlen(ending);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != ending[i]) return false;
    }
    return true;
}

// The DEM's file name without a packing ending.
std::string dem_stem(const std::string& path)
{
    std::string name = fs::path(path).filename().string();
    for (const char* ending : {".gz", ".zip"}) {
        if (ends_with_nocase(name, ending) && name.size() > std::strlen(ending)) {
            name.resize(name.size() - std::strlen(ending));
        }
    }
    return name;
}

// The DEM as a plain file relief can read: the file itself, or its content
// unpacked into the temporary folder (a zip archive must hold one file, as
// the job's "unzip -p" hands on every file it holds).
int dem_unpack(const std::string& path, DemPacking packing, const TempFolder& temp, std::string& plain)
{
    if (packing == DEM_PLAIN) {
        plain = path;
        return 1;
    }
    std::string source = (packing == DEM_GZIP ? "/vsigzip/" : "/vsizip/") + path;
    if (packing == DEM_ZIP) {
        char** names = VSIReadDirRecursive(source.c_str());
        std::vector<std::string> files;
        for (char** n = names; n && *n; ++n) {
            if (**n && (*n)[std::strlen(*n) - 1] != '/') files.push_back(*n);
        }
        CSLDestroy(names);
        if (files.size() != 1) {
            std::fprintf(stderr, "quadjob: the zip archive \"%s\" holds %zu files; the job needs one, the DEM.\n",
                         path.c_str(), files.size());
            return 0;
        }
        source += "/" + files[0];
    }
    if (temp.path.empty()) {
        std::fprintf(stderr, "quadjob: cannot make a temporary folder to unpack \"%s\".\n", path.c_str());
        return 0;
    }
    plain = (fs::path(temp.path) / dem_stem(path)).string();
    VSILFILE* in = VSIFOpenL(source.c_str(), "rb");
    FilePtr out = file_open(plain.c_str(), "wb");
    bool ok = in && out;
    std::vector<char> block(COPY_BLOCK);
    while (ok) {
        const std::size_t got = VSIFReadL(block.data(), 1, block.size(), in);
        if (got && std::fwrite(block.data(), 1, got, out.get()) != got) ok = false;
        if (got < block.size()) break;
    }
    if (in) VSIFCloseL(in);
    if (!ok || !file_close_output(out)) {
        std::fprintf(stderr, "quadjob: cannot unpack the DEM \"%s\".\n", path.c_str());
        return 0;
    }
    return 1;
}

// A path as the path part of a file URL: every byte but letters, digits and
// "/._~-" written as %XX.
std::string file_url(const std::string& path)
{
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '~' || c == '-') {
            url += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

// A number with at most six decimals and no trailing zeros ("-84.25").
std::string number_text(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// Longitude and latitude of the area's upper-left point: the corner the job
// is named by.
int corner_geographic(const DemArea& area, double& longitude, double& latitude)
{
    const Point ul = area.ground[UPPER_LEFT];
    if (!area.utm) {
        longitude = ul.x / 3600.0;
        latitude = ul.y / 3600.0;
        return 1;
    }
    OGRSpatialReference srs;
    if (srs.importFromWkt(area.srs_wkt.c_str()) != OGRERR_NONE) return 0;
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRSpatialReference> geographic(srs.CloneGeogCS());
    if (!geographic) return 0;
    geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform(
        OGRCreateCoordinateTransformation(&srs, geographic.get()));
    double x = ul.x, y = ul.y;
    if (!transform || !transform->Transform(1, &x, &y)) return 0;
    longitude = x;
    latitude = y;
    return 1;
}

// The files written into the job folder so far: removed, with the folder
// when quadjob made it, unless the job is complete.
struct JobFiles {
    std::string dir;
    bool made_dir = false;
    bool complete = false;
    std::vector<std::string> written;
    ~JobFiles()
    {
        if (complete) return;
        for (const std::string& name : written) file_remove(name.c_str());
        std::error_code error;
        if (made_dir) fs::remove(dir, error);
    }
    std::string path(const char* name) const { return (fs::path(dir) / name).string(); }
};

// JOB_DIR must be new, or an empty folder, so that nothing of the user's is
// replaced; tested before the inputs' long work, made after it.
int job_dir_check(const std::string& dir, JobFiles& files)
{
    std::error_code error;
    for (unsigned char c : dir) {
        if (c < 0x20 || c == 0x7f) {
            std::fprintf(stderr, "quadjob: the job folder's name holds a control character.\n");
            return 0;
        }
    }
    const fs::path absolute = fs::absolute(dir, error);
    if (error || absolute.string().size() > JOB_DIR_LIMIT) {
        std::fprintf(stderr, "quadjob: the job folder \"%s\" has too long a path (at most %zu characters).\n",
                     dir.c_str(), JOB_DIR_LIMIT);
        return 0;
    }
    files.dir = absolute.lexically_normal().string();
    if (!files.dir.empty() && files.dir.size() > 1 && files.dir.back() == '/') files.dir.pop_back();
    if (fs::exists(absolute, error) &&
        (!fs::is_directory(absolute, error) || !fs::is_empty(absolute, error) || error)) {
        std::fprintf(stderr, "quadjob: the job folder \"%s\" exists and is not empty; give a new or an empty one.\n",
                     dir.c_str());
        return 0;
    }
    return 1;
}

int job_dir_make(JobFiles& files)
{
    std::error_code error;
    if (fs::is_directory(files.dir, error)) return 1;
    if (!fs::create_directories(files.dir, error) || error) {
        std::fprintf(stderr, "quadjob: cannot create the job folder \"%s\": %s.\n", files.dir.c_str(),
                     error.message().c_str());
        return 0;
    }
    files.made_dir = true;
    return 1;
}

// A file of the job folder, written whole or not at all: text ("w") or
// bytes ("wb").
int job_file_write(JobFiles& files, const char* name, const char* mode, const void* data, std::size_t size)
{
    const std::string path = files.path(name);
    FilePtr file(nullptr, std::fclose);
    if (!output_open(path.c_str(), mode, file, "quadjob: cannot create \"%s\".\n")) return 0;
    files.written.push_back(path);
    const bool written = std::fwrite(data, 1, size, file.get()) == size;
    return output_close(path.c_str(), file, written, "quadjob: cannot write \"%s\".\n");
}

int text_write(JobFiles& files, const char* name, const std::string& text)
{
    return job_file_write(files, name, "w", text.data(), text.size());
}

int file_copy(JobFiles& files, const std::string& from, const std::string& name)
{
    const std::string path = files.path(name.c_str());
    FilePtr in = file_open(from.c_str(), "rb");
    FilePtr out(nullptr, std::fclose);
    if (!in) {
        std::fprintf(stderr, "quadjob: cannot read \"%s\".\n", from.c_str());
        return 0;
    }
    if (!output_open(path.c_str(), "wb", out, "quadjob: cannot create \"%s\".\n")) return 0;
    files.written.push_back(path);
    const bool written = stream_copy(in.get(), out.get()) == STREAM_COPIED;
    return output_close(path.c_str(), out, written, "quadjob: cannot write \"%s\".\n");
}

// The name of the DEM in the job folder: the user's, its ending saying how
// it is packed, as the job unpacks it by the ending.
std::string job_dem_name(const std::string& path, DemPacking packing)
{
    const std::string stem = dem_stem(path);
    if (packing == DEM_GZIP) return stem + ".gz";
    if (packing == DEM_ZIP) return stem + ".zip";
    const std::string name = fs::path(path).filename().string();
    return name == stem ? name : name + ".dem";
}

// A text as a word of a POSIX shell command line.
std::string shell_word(const std::string& text)
{
    if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+:=") ==
                             std::string::npos) {
        return text;
    }
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

struct JobPlan {
    std::string dem_path;
    DemPacking packing = DEM_PLAIN;
    DemArea area;
    RectRecord record;
    GifImage gif;
    std::string longitude, latitude;
    double image_width = 0;
};

int job_write(const JobPlan& plan, JobFiles& files)
{
    const std::string dem_name = job_dem_name(plan.dem_path, plan.packing);
    if (!gif_write(files.path(GIF_NAME), plan.gif)) return 0;
    files.written.push_back(files.path(GIF_NAME));
    if (!file_copy(files, plan.dem_path, dem_name)) return 0;

    std::string name = dem_stem(plan.dem_path);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
    }
    const std::string dem_list = "NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\n" + name + "\t-\t" + plan.longitude + "\t" +
                                 plan.latitude + "\t0\t" + file_url(files.path(dem_name.c_str())) + "\n";
    if (!text_write(files, DEM_LIST_NAME, dem_list)) return 0;

    std::string record = plan.latitude;
    for (std::int32_t v : plan.record.points) record += " " + std::to_string(v);
    record += " " + std::to_string(plan.record.width) + " " + std::to_string(plan.record.height) + "\n";
    if (!text_write(files, RECT_NAME, record)) return 0;

    std::string url = file_url(files.path(GIF_NAME));
    std::string url_format;
    for (char c : url) url_format += c == '%' ? std::string("%%") : std::string(1, c);
    const std::string settings =
        "# The job quadjob made from \"" + fs::path(plan.dem_path).filename().string() + "\"; scenejob reads it.\n" +
        "IMG_URLFORMAT " + url_format + "\n" + "SV_IMAGEWIDTH " + number_text(plan.image_width) + "\n" +
        "SV_DEMLISTFILE " + files.path(DEM_LIST_NAME) + "\n" + "SV_RECTFILE " + files.path(RECT_NAME) + "\n" +
        "SV_LOWERELEVATION " + std::to_string(plan.area.lowest) + "\n" + "SV_UPPERELEVATION " +
        std::to_string(plan.area.highest) + "\n" + "SV_COLOROPERATOR " + COLOR_OPERATOR + "\n" +
        "SV_VERBOSELEVEL 1\n";
    if (!text_write(files, SETTINGS_NAME, settings)) return 0;
    const std::vector<unsigned char> palette = palette_tga_bytes();
    return job_file_write(files, PALETTE_NAME, "wb", palette.data(), palette.size());
}

// Runs scenejob in the job folder with the job's settings.
int job_run(const JobPlan& plan, const JobFiles& files)
{
    std::error_code error;
    const fs::path here = fs::current_path(error);
    const std::string settings = files.path(SETTINGS_NAME);
    if (setenv("SCENEJOBCONFPATH", settings.c_str(), 1) != 0 || chdir(files.dir.c_str()) != 0) {
        std::fprintf(stderr, "quadjob: cannot run the job in \"%s\".\n", files.dir.c_str());
        return 0;
    }
    std::fflush(stdout);
    const RunResult run = program_run("scenejob", {plan.longitude, plan.latitude});
    if (!here.empty() && chdir(here.c_str()) != 0) {
        // The job has run; the folder we came from is gone, which changes nothing.
    }
    if (run.status != RUN_EXITED) {
        std::fprintf(stderr, "quadjob: cannot start scenejob.\n");
        return 0;
    }
    if (run.exit_code != 0) {
        std::fprintf(stderr, "quadjob: the job in \"%s\" failed (scenejob ended with %d); its files are kept there.\n",
                     files.dir.c_str(), run.exit_code);
        return 0;
    }
    return 1;
}

int job_make(const Options& options)
{
    const std::string& dem_path = options.operands[0];
    JobFiles files;
    if (!job_dir_check(options.operands[2], files)) return QUADJOB_JOB_DIR;
    Photo photo;
    photo.path = options.operands[1];
    photo.srs_override = options.photo_srs;
    if (!photo_open(photo)) return QUADJOB_PHOTO_UNREADABLE;

    JobPlan plan;
    plan.dem_path = dem_path;
    if (file_is_directory(dem_path.c_str()) || !file_open(dem_path.c_str(), "rb")) {
        std::fprintf(stderr, "quadjob: cannot read the DEM \"%s\".\n", dem_path.c_str());
        return QUADJOB_DEM_UNREADABLE;
    }
    plan.packing = dem_packing(dem_path);
    std::printf("Reading the DEM \"%s\" with relief's reader...\n", dem_path.c_str());
    TempFolder temp;
    std::string plain;
    if (!dem_unpack(dem_path, plan.packing, temp, plain)) return QUADJOB_DEM_UNREADABLE;
    if (!dem_area_read(plain, dem_path, plan.area)) {
        std::fprintf(stderr, "quadjob: the chain cannot read the DEM \"%s\".\n", dem_path.c_str());
        return QUADJOB_DEM_UNREADABLE;
    }
    DemArea& area = plan.area;
    if (!photo_covers(photo, area)) return QUADJOB_NOT_COVERED;

    // The texture's height: 600 for UTM (which makes the job run relief
    // /r); for a geographic DEM as many rows as the photo has over the
    // area, within limits, never 600.
    std::int32_t texture_height = UTM_TEXTURE_HEIGHT;
    if (!area.utm) {
        std::vector<Point> ends{area.ground[UPPER_LEFT], area.ground[LOWER_LEFT]};
        double rows = 0;
        if (photo_positions(photo, area, ends)) rows = std::hypot(ends[1].x - ends[0].x, ends[1].y - ends[0].y);
        texture_height = static_cast<std::int32_t>(
            std::clamp(std::lround(rows), long{GEOGRAPHIC_TEXTURE_MIN}, long{GEOGRAPHIC_TEXTURE_MAX}));
    }
    const std::int32_t texture_width = texture_width_for(area, texture_height);
    // GIF pixels to a DEM spacing: about one and a half per texture pixel,
    // within the GIF's side limit.
    const double spacings = std::fabs(area.warp_points[LOWER_LEFT].y - area.warp_points[UPPER_LEFT].y);
    int k = std::max(1, static_cast<int>(std::lround(1.5 * texture_height / std::max(1.0, spacings))));
    GifGrid grid = gif_grid_make(area, k);
    while (k > 1 && std::max(grid.width, grid.height) > GIF_SIDE_LIMIT) grid = gif_grid_make(area, --k);
    plan.record = rect_record_make(area, grid, texture_width, texture_height);

    double longitude = 0, latitude = 0;
    if (!corner_geographic(area, longitude, latitude)) {
        std::fprintf(stderr, "quadjob: cannot find the longitude and latitude of the DEM \"%s\".\n", dem_path.c_str());
        return QUADJOB_DEM_UNREADABLE;
    }
    plan.longitude = number_text(longitude);
    plan.latitude = number_text(latitude);
    // SV_IMAGEWIDTH, the area's width in degrees along its upper side (the
    // job's texture URL names no centre, so it only informs).
    const double east = area.ground[UPPER_RIGHT].x - area.ground[UPPER_LEFT].x;
    plan.image_width = area.utm ? east / (METRES_PER_DEGREE * std::cos(latitude * M_PI / 180.0)) : east / 3600.0;

    std::printf("Reprojecting the photo onto a %d x %d GIF...\n", grid.width, grid.height);
    std::fflush(stdout);
    if (!photo_gif_make(photo, area, grid, plan.gif)) return QUADJOB_PHOTO_UNREADABLE;

    if (!job_dir_make(files)) return QUADJOB_JOB_DIR;
    if (!job_write(plan, files)) return QUADJOB_JOB_DIR;
    files.complete = true;

    std::printf("The job is in %s:\n", files.dir.c_str());
    std::printf("  %-18s the photo, %d x %d pixels of %zu colours, north up\n", GIF_NAME, plan.gif.width,
                plan.gif.height, plan.gif.palette.size() / 3);
    std::printf("  %-18s the DEM (%s, %ld x %ld cells)\n", job_dem_name(dem_path, plan.packing).c_str(),
                area.utm ? "UTM" : "geographic", static_cast<long>(area.width), static_cast<long>(area.height));
    std::printf("  %-18s the DEM list\n", DEM_LIST_NAME);
    std::printf("  %-18s the rectification record, a texture of %ld x %ld pixels\n", RECT_NAME,
                static_cast<long>(texture_width), static_cast<long>(texture_height));
    std::printf("  %-18s the settings, elevations %ld to %ld\n", SETTINGS_NAME, static_cast<long>(area.lowest),
                static_cast<long>(area.highest));
    std::printf("  %-18s the palette\n", PALETTE_NAME);
    if (!options.run) {
        std::printf("To make the scenery, run:\n  cd %s && SCENEJOBCONFPATH=%s scenejob %s %s\n",
                    shell_word(files.dir).c_str(), shell_word(files.path(SETTINGS_NAME)).c_str(),
                    plan.longitude.c_str(), plan.latitude.c_str());
        std::printf("and then check it with:\n  quadjob --check %s\n", shell_word(files.dir).c_str());
        return QUADJOB_OK;
    }
    if (!job_run(plan, files)) return QUADJOB_RUN_FAILED;
    std::printf("The scenery is in %s: elevation.tga, texture.tga, scene.scy.\n", files.dir.c_str());
    std::printf("Check it with:\n  quadjob --check %s\n", shell_word(files.dir).c_str());
    return QUADJOB_OK;
}

}  // namespace

bool rows_one_short(const DemArea& area)
{
    const auto span = [&area](int upper, int lower) {
        return area.warp_points[lower].y - area.warp_points[upper].y;
    };
    const double one_short = area.height - 1.0;
    return area.utm && span(UPPER_LEFT, LOWER_LEFT) == one_short && span(UPPER_RIGHT, LOWER_RIGHT) == one_short;
}

GifGrid gif_grid_make(const DemArea& area, int k)
{
    double min_x = area.ground[0].x, max_x = min_x, min_y = area.ground[0].y, max_y = min_y;
    for (const Point& p : area.ground) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    GifGrid grid;
    grid.px = area.res_x / k;
    grid.py = area.res_y / k;
    // A post at the GIF's margin from the left lies at the centre of pixel
    // GIF_MARGIN; every post falls on a pixel's centre.
    grid.x0 = min_x - (GIF_MARGIN + 0.5) * grid.px;
    grid.y0 = max_y + (GIF_MARGIN + 0.5) * grid.py;
    grid.width = static_cast<int>(std::lround((max_x - min_x) / grid.px)) + 2 * GIF_MARGIN + 1;
    grid.height = static_cast<int>(std::lround((max_y - min_y) / grid.py)) + 2 * GIF_MARGIN + 1;
    if (rows_one_short(area) && k % 2 == 1) {
        // The record moves its corners half a post spacing (see
        // rect_record_make): with an odd k that is a whole number of
        // pixels only from pixel edges, so the posts lie on them in y.
        grid.y0 += 0.5 * grid.py;
        grid.height += 1;
    }
    return grid;
}

RectRecord rect_record_make(const DemArea& area, const GifGrid& grid, std::int32_t texture_width,
                            std::int32_t texture_height)
{
    RectRecord record;
    // relief's rectification of a raster whose upper and lower corners lie
    // one row less apart than its height spreads the post spacings between
    // them over one row more, each row taking the nearest post: its rows lie
    // up to half a spacing north of their place in the upper half and south
    // in the lower half, a quarter of a spacing on average.  The upper
    // corners moved half a spacing down the photo and the lower ones half a
    // spacing up shift the photo's halves by the same quarter.
    const double shift = rows_one_short(area) ? 0.5 * area.res_y / grid.py : 0.0;
    for (int i = 0; i < 4; ++i) {
        // GDAL's pixel and line (P, L) of the point, then warp's
        // coordinates: X = P - 0.5, Y = L + 0.5.
        const double pixel = (area.ground[i].x - grid.x0) / grid.px;
        const double line = (grid.y0 - area.ground[i].y) / grid.py;
        const bool upper = i == UPPER_LEFT || i == UPPER_RIGHT;
        record.points[2 * i] = int32_clamp(std::llround(pixel - 0.5));
        record.points[2 * i + 1] = int32_clamp(std::llround(line + 0.5 + (upper ? shift : -shift)));
    }
    record.width = texture_width;
    record.height = texture_height;
    return record;
}

std::int32_t texture_width_for(const DemArea& area, std::int32_t height)
{
    // Ground metres (or arc-seconds of longitude shortened by the cosine of
    // the latitude) of the upper and the left side.
    const double east_scale = area.utm ? 1.0 : std::cos(area.ground[UPPER_LEFT].y / 3600.0 * M_PI / 180.0);
    const Point ul = area.ground[UPPER_LEFT], ur = area.ground[UPPER_RIGHT], ll = area.ground[LOWER_LEFT];
    const double across = std::hypot((ur.x - ul.x) * east_scale, ur.y - ul.y);
    const double down = std::hypot((ll.x - ul.x) * east_scale, ll.y - ul.y);
    const double width = down > 0 ? std::nearbyint(height * across / down) : height;
    return static_cast<std::int32_t>(std::clamp(width, 1.0, 65535.0));
}

std::vector<unsigned char> palette_tga_bytes()
{
    // Stops from low green over brown to white; stored blue, green, red.
    struct Stop {
        double t;
        int r, g, b;
    };
    const Stop stops[] = {{0.0, 40, 110, 40}, {0.45, 150, 160, 70}, {0.75, 140, 100, 60}, {1.0, 250, 250, 250}};
    constexpr int WIDTH = 256;
    unsigned char header[TGA_HEADER_SIZE];
    TGAFILEHEADER palette_header = raster_make_header(WIDTH, 1);
    palette_header.color_map_entry_size = 0;
    tga_header_encode(palette_header, header);
    std::vector<unsigned char> bytes(header, header + TGA_HEADER_SIZE);
    for (int i = 0; i < WIDTH; ++i) {
        const double t = static_cast<double>(i) / (WIDTH - 1);
        int rgb[3] = {0, 0, 0};
        for (int s = 0; s + 1 < 4; ++s) {
            if (stops[s].t <= t && t <= stops[s + 1].t) {
                const double f = (t - stops[s].t) / (stops[s + 1].t - stops[s].t);
                const int from[3] = {stops[s].r, stops[s].g, stops[s].b};
                const int to[3] = {stops[s + 1].r, stops[s + 1].g, stops[s + 1].b};
                for (int c = 0; c < 3; ++c) rgb[c] = static_cast<int>(std::nearbyint(from[c] + (to[c] - from[c]) * f));
                break;
            }
        }
        bytes.push_back(static_cast<unsigned char>(rgb[2]));
        bytes.push_back(static_cast<unsigned char>(rgb[1]));
        bytes.push_back(static_cast<unsigned char>(rgb[0]));
    }
    return bytes;
}

// quadjob: a scenery job from the user's own DEM and photo, or its check.
int quadjob_main(int argc, char** argv)
{
    Options options;
    if (!arguments_parse(argc, argv, options)) return QUADJOB_USAGE;
    if (options.help) {
        help_print();
        return QUADJOB_OK;
    }
    if (options.version) {
        std::printf("%s", VERSION_TEXT);
        return QUADJOB_OK;
    }
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    if (options.check) return alignment_check(options.operands[0]);
    return job_make(options);
}
