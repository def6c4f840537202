// solvane.cpp -- the landscape renderer: the command line, the checks of
// the scenery, and the frames of its flight.
#include "solvane.h"

#include "platform.h"
#include "raster.h"
#include "render.h"
#include "scy_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Turns one SCY scenery file into numbered pictures, one for each frame asked for. The command
// line is parsed into Options, and the steps that follow fill one RenderJob: the scene, its
// checked values, the output pattern, the rasters, the terrain and the picture buffer. Their order
// matters, since the pattern needs the frame range and the computed defaults need the raster
// sizes. A step returns 1 to go on, or 0 once the reason for stopping has been printed, and
// solvane_main turns that 0 into the step's own exit status. The frame loop then reuses the
// terrain and the single picture buffer for each frame.
const char VERSION_TEXT[] =
    "solvane 1.0 (the scenery tool chain)\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n";
const char USAGE_LINE[] = "Usage: solvane [OPTION]... SCENE.SCY [-final]\n";
// The one renderer command of the batch job.
const char FINAL_COMMAND[] = "final";
// Pictures smaller than this many bytes are drawn on one thread.
constexpr std::int64_t SMALL_PICTURE_BYTES = 64 * 64 * 3;

void help_print()
{
    std::printf("%s", USAGE_LINE);
    // The text is itself a printf format: "%%d" prints as "%d" and "%%%%" as "%%", and the one
    // real conversion, after --png, takes the build note. The exit statuses listed must be kept in
    // step with the SOLVANE_ values returned by solvane_main.
    std::printf(
        "Render the scenery that the SCY file SCENE.SCY describes (its elevation\n"
        "raster, its texture, the observer's flight, light and fog) into 24-bit TGA\n"
        "pictures, one per frame, named by the file's AusDateiname pattern.  Names in\n"
        "the file are relative to its folder.  -final, the batch job's renderer\n"
        "command, renders every frame the file asks for, as no command does.\n"
        "\n"
        "  --frame=N         render frame N of the flight only (0 is the first)\n"
        "  --output=PATTERN  name the pictures by PATTERN instead (%%d or %%03d for the\n"
        "                    frame number, %%%% for a percent sign), from the current folder\n"
        "  --size=WxH        pictures of W x H pixels instead of AusBreite x AusHoehe\n"
        "  --png             write a PNG picture beside each TGA picture%s\n"
        "  --help            show this help and exit\n"
        "  --version         show the version and exit\n"
        "\n"
        "SCENERY_THREADS sets the number of threads.\n"
        "\n"
        "Exit status: 0 every frame written; 1 the SCY file cannot be read; 2 it is\n"
        "malformed; 3 a value out of range; 4 the output name refused; 5 the elevation\n"
        "raster cannot be read; 6 the texture cannot be read; 7 no memory; 8 a picture\n"
        "cannot be created; 9 writing a picture failed; 10 wrong arguments; 11 a\n"
        "renderer command other than -final; 12 --png in a build without PNG.\n",
        png_available() ? "" : " (not in this build)");
}

// The command line, parsed.
struct Options {
    // Empty when --help or --version is given, as operands are not looked at then.
    std::string scy_path;
    bool command_given = false;
    std::string command;        // the word after "-"
    bool frame_given = false;
    std::int32_t frame = 0;
    bool output_given = false;
    std::string output;
    std::int32_t width = 0;     // 0: AusBreite
    std::int32_t height = 0;    // 0: AusHoehe
    bool png = false;
    bool help = false;
    bool version = false;
};

// Everything one run holds.
struct RenderJob {
    SceneFile scene;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t frames = 1;      // Bildanzahl
    std::int32_t first = 0;       // the frames rendered
    std::int32_t last = 0;
    // Added to the frame number in file names only; it does not move the observer along the
    // flight.
    std::int32_t offset = 0;
    bool write_tga = true;
    bool write_png = false;
    // Direction of the light, scaled to length 1 by scene_check.
    double light[3] = {0.0, 0.0, -1.0};
    OutputPattern pattern;
    // Decides both whether the name must stay inside the scene's folder and whether paths start
    // from that folder or from the current one.
    bool pattern_from_file = true;
    // The map, the raster and the view are filled together by raster_map and kept side by side, so
    // that whatever the view refers to lives as long as the job.
    MappedBytes elevation_map;
    RasterImage elevation_raster;
    RasterView elevation = {};
    bool textured = false;
    MappedBytes texture_map;
    RasterImage texture_raster;
    RasterView texture = {};
    Terrain terrain;
    RasterImage picture;
    int threads = 1;
};

// A wrong command line: what is wrong, the usage line and where help is.
int usage_error(const std::string& problem)
{
    // Returns 0 so that a parsing branch can report and refuse in one return statement.
    std::fprintf(stderr, "solvane: %s\n%sTry 'solvane --help' for more information.\n", problem.c_str(),
                 USAGE_LINE);
    return 0;
}

// A whole number of decimal digits from low to high.
int whole_parse(const std::string& text, std::int32_t low, std::int32_t high, std::int32_t& value)
{
    // Nine digits are the most accepted, so the largest number is 999999999 and fits 32 bits
    // without an overflow check. A sign or a blank is not a digit, which refuses "-1" and " 5".
    if (text.empty() || text.size() > 9) return 0;
    for (char c : text) {
        if (!text_is_digit(static_cast<unsigned char>(c))) return 0;
    }
    const std::int32_t number = text_to_long(text.c_str());
    if (number < low || number > high) return 0;
    // value is written only on success; a refused text leaves it as it was.
    value = number;
    return 1;
}

// Parses into a local Options and copies it out only at the end, so the caller's options stay
// untouched on an error. The whole line is parsed before help or version is acted on, so an
// unknown option beside --help is still an error. When a value option is repeated, the last one
// counts.
int arguments_parse(int argc, const char* const* argv, Options& options)
{
    Options parsed;
    std::vector<std::string> operands;
    bool options_end = false;
    for (int arg = 1; arg < argc; ++arg) {
        const char* text = argv[arg];
        const char* value = nullptr;
        // A lone "-" is taken as an operand, and so is everything after "--", which lets a scene
        // file's name begin with a dash.
        if (options_end || text[0] != '-' || text[1] == '\0') {
            operands.push_back(text);
        } else if (std::strcmp(text, "--") == 0) {
            options_end = true;
        } else if (std::strcmp(text, "--help") == 0) {
            parsed.help = true;
        } else if (std::strcmp(text, "--version") == 0) {
            parsed.version = true;
        } else if (std::strcmp(text, "--png") == 0) {
            // Availability is not checked here: png_check does that later, so that a build without
            // PNG gets its own exit status.
            parsed.png = true;
        } else if (const OptionValue got = option_value(argc, argv, arg, "--frame", value)) {
            if (got == OPTION_NO_VALUE) return usage_error("option '--frame' requires an argument");
            if (!whole_parse(value, 0, INT32_MAX, parsed.frame)) {
                return usage_error(std::string("invalid frame '") + value + "'");
            }
            parsed.frame_given = true;
        } else if (const OptionValue got = option_value(argc, argv, arg, "--output", value)) {
            if (got == OPTION_NO_VALUE) return usage_error("option '--output' requires an argument");
            if (*value == '\0') return usage_error("the output pattern is empty");
            parsed.output = value;
            parsed.output_given = true;
        } else if (const OptionValue got = option_value(argc, argv, arg, "--size", value)) {
            if (got == OPTION_NO_VALUE) return usage_error("option '--size' requires an argument");
            const std::string size = value;
            // Splits at the first x of either case: "800x600" gives 800 and 600. In "800x600x2"
            // the second part is "600x2", which whole_parse refuses because of its letter.
            const std::size_t x = size.find_first_of("xX");
            if (x == std::string::npos ||
                !whole_parse(size.substr(0, x), 1, PICTURE_SIZE_LIMIT, parsed.width) ||
                !whole_parse(size.substr(x + 1), 1, PICTURE_SIZE_LIMIT, parsed.height)) {
                return usage_error("invalid size '" + size + "' (WxH, each 1 to " +
                                   std::to_string(PICTURE_SIZE_LIMIT) + ")");
            }
        } else if (text[1] == '-') {
            return usage_error(std::string("unrecognized option '") + text + "'");
        } else {
            // A single dash followed by anything is a renderer command. The word is only stored
            // here; renderer_command_check judges it, so that a wrong command and a wrong option
            // end with different exit statuses.
            if (parsed.command_given) return usage_error(std::string("a second renderer command '") + text + "'");
            parsed.command_given = true;
            parsed.command = text + 1;
        }
    }
    if (!parsed.help && !parsed.version) {
        if (operands.empty()) return usage_error("missing SCY file operand");
        if (operands.size() > 1) return usage_error("extra operand '" + operands[1] + "'");
        parsed.scy_path = operands.front();
    }
    options = parsed;
    return 1;
}

// Where a key's value came from, for a message: "file:line", or the file
// alone for a value it does not hold.
std::string where(const SceneFile& scene, int id)
{
    const ScyValue& value = scene.values[id];
    return value.given ? scene.path + ":" + std::to_string(value.line) : scene.path;
}

double number_of(const SceneFile& scene, int id)
{
    return scene.values[id].number;
}

// The cast drops any fraction toward zero; keys used as switches are read through this and
// compared with 0.
std::int32_t whole_of(const SceneFile& scene, int id)
{
    return static_cast<std::int32_t>(scene.values[id].number);
}

// Prints the place, the key and its value as text, then returns 0 for the caller to pass on. For a
// value the file does not hold, the place is the file without a line number.
int value_refuse(const SceneFile& scene, int id, const char* problem)
{
    std::fprintf(stderr, "solvane: %s: %s=%s: %s\n", where(scene, id).c_str(), SCY_KEYS[id].name,
                 scene.values[id].text.c_str(), problem);
    return 0;
}

// No command and "-final" are equivalent. The comparison is exact, so "-Final" is refused.
int renderer_command_check(const Options& options)
{
    if (!options.command_given || options.command == FINAL_COMMAND) return 1;
    std::fprintf(stderr, "solvane: unknown renderer command '-%s' (the only one is -final)\n",
                 options.command.c_str());
    return 0;
}

int png_check(const Options& options)
{
    if (!options.png || png_available()) return 1;
    std::fprintf(stderr, "solvane: --png: PNG pictures are not available in this build\n");
    return 0;
}

int scene_read(const Options& options, RenderJob& job, int& unreadable)
{
    return scy_read(options.scy_path.c_str(), job.scene, unreadable);
}

// The values the file gives that a picture cannot be made with.
int scene_check(const Options& options, RenderJob& job)
{
    const SceneFile& scene = job.scene;
    job.frames = whole_of(scene, BILDANZAHL);
    // Must come before the range checks below, and it also keeps the divisor in frame_setup from
    // being negative.
    if (job.frames < 1) return value_refuse(scene, BILDANZAHL, "a flight has at least one frame");
    job.first = whole_of(scene, STARTBILD_NR);
    job.last = whole_of(scene, ENDBILD_NR);
    if (options.frame_given) {
        // Frames count from 0, so with Bildanzahl=10 the last one allowed is 9.
        if (options.frame >= job.frames) {
            std::fprintf(stderr, "solvane: --frame=%ld: the flight has frames 0 to %ld\n",
                         static_cast<long>(options.frame), static_cast<long>(job.frames - 1));
            return 0;
        }
        // Replaces the file's range altogether, so a bad StartbildNr or EndbildNr does not matter
        // when one frame is picked.
        job.first = job.last = options.frame;
    } else if (job.first < 0 || job.last >= job.frames || job.first > job.last) {
        std::fprintf(stderr,
                     "solvane: %s: StartbildNr=%ld and EndbildNr=%ld: the frames rendered must lie in the "
                     "flight's frames 0 to %ld, the first not after the last\n",
                     scene.path.c_str(), static_cast<long>(job.first), static_cast<long>(job.last),
                     static_cast<long>(job.frames - 1));
        return 0;
    }
    job.offset = whole_of(scene, OFFSET);

    // 0 can only mean that --size was not given, as whole_parse accepts sizes from 1 up.
    job.width = options.width ? options.width : whole_of(scene, AUS_BREITE);
    job.height = options.height ? options.height : whole_of(scene, AUS_HOEHE);
    // Only a width that comes from the file is checked here: --size was checked while parsing, and
    // a bad AusBreite does no harm when it is overridden. The message spells out the limit, so it
    // has to be changed together with PICTURE_SIZE_LIMIT.
    if (!options.width && (job.width < 1 || job.width > PICTURE_SIZE_LIMIT)) {
        return value_refuse(scene, AUS_BREITE, "the picture's width must be 1 to 16384");
    }
    if (!options.height && (job.height < 1 || job.height > PICTURE_SIZE_LIMIT)) {
        return value_refuse(scene, AUS_HOEHE, "the picture's height must be 1 to 16384");
    }
    // Both sides can be within their limit and the picture still hold too many pixels, so the
    // product is checked as well.
    if (!raster_size_allowed(job.width, job.height)) {
        std::fprintf(stderr, "solvane: ");
        std::fprintf(stderr, RASTER_SIZE_MESSAGE, static_cast<long long>(job.width),
                     static_cast<long long>(job.height), static_cast<unsigned long long>(raster_pixel_limit()));
        return 0;
    }
    for (int id : {BRENN_A, BRENN_E}) {
        // Written as a negated comparison so that NaN is refused too. With both ends above 0, the
        // focal lengths interpolated between them are above 0 as well.
        if (!(number_of(scene, id) > 0.0)) return value_refuse(scene, id, "the focal length must be above 0");
    }
    for (int id : {H_DATEI_SKALA_X, H_DATEI_SKALA_Y}) {
        // A missing scale is passed over because its value is not known yet: memory_make computes
        // it once the raster sizes are read.
        if (scene.values[id].given && !(number_of(scene, id) > 0.0)) {
            return value_refuse(scene, id, "the scale must be above 0");
        }
    }
    for (int id : {H_DATEI_SKALA_ZA, H_DATEI_SKALA_ZE}) {
        // Unlike the X and Y scales, 0 is allowed here.
        if (scene.values[id].given && number_of(scene, id) < 0.0) {
            return value_refuse(scene, id, "the height scale must not be below 0");
        }
    }
    const double lx = number_of(scene, LICHT_X);
    const double ly = number_of(scene, LICHT_Y);
    const double lz = number_of(scene, LICHT_Z);
    const double length = std::sqrt(lx * lx + ly * ly + lz * lz);
    // Refuses a zero vector, which has no direction and would divide by 0 below, and a length that
    // is infinite or NaN.
    if (!(length > 0.0) || !std::isfinite(length)) {
        std::fprintf(stderr, "solvane: %s: LichtX, LichtY and LichtZ give the light no direction\n",
                     scene.path.c_str());
        return 0;
    }
    // For example, a light of (0, 3, -4) has length 5 and becomes (0, 0.6, -0.8).
    job.light[0] = lx / length;
    job.light[1] = ly / length;
    job.light[2] = lz / length;

    const bool tga = whole_of(scene, AUSGABE_TGA) != 0;
    const bool yuv = whole_of(scene, AUSGABE_YUV) != 0;
    // YUV as the only format in the file is refused even with --png. Together with TGA it only
    // earns a warning, and the TGA pictures are written.
    if (yuv && !tga) return value_refuse(scene, AUSGABE_YUV, "YUV pictures are not supported (AusgabeTGA=1 writes TGA pictures)");
    if (yuv) {
        std::fprintf(stderr, "solvane: %s: warning: AusgabeYUV=1: YUV pictures are not supported; only TGA pictures are written\n",
                     where(scene, AUSGABE_YUV).c_str());
    }
    // AusgabeTGA=0 is accepted with --png, and then only PNG pictures are written.
    if (!tga && !options.png) return value_refuse(scene, AUSGABE_TGA, "no picture format is asked for (AusgabeTGA=1, or --png)");
    job.write_tga = tga;
    job.write_png = options.png;
    job.textured = whole_of(scene, T_DATEI_VERWENDEN) != 0;
    job.threads = thread_count(static_cast<std::int64_t>(job.width) * job.height * TGA_BYTES_PER_PIXEL,
                               SMALL_PICTURE_BYTES);
    return 1;
}

// The output names: the file's pattern, which must stay inside the file's
// folder, or the one of --output.
int pattern_make(const Options& options, RenderJob& job)
{
    const SceneFile& scene = job.scene;
    job.pattern_from_file = !options.output_given;
    const std::string text = options.output_given ? options.output : scene.values[AUS_DATEINAME].text;
    const std::string source = options.output_given ? std::string("--output") : where(scene, AUS_DATEINAME);
    std::string problem;
    // Names the source and quotes the pattern for each refusal, and returns 0 for pattern_make to
    // hand on.
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "solvane: %s: the output name \"%s\" %s\n", source.c_str(), text.c_str(), why.c_str());
        return 0;
    };
    if (text.empty()) return refuse("is empty");
    if (!pattern_parse(text, job.pattern, problem)) return refuse(problem);
    // Checks the expanded name, in which "%%" has become "%" and the number is filled in. The
    // frames' names differ only in that number, so the first stands for the rest. A pattern from
    // --output is the user's own choice and may lead to another folder.
    if (job.pattern_from_file && !name_inside(pattern_expand(job.pattern, job.first + job.offset), problem)) {
        return refuse(problem + " (a scenery file's pictures stay in its folder; --output names others)");
    }
    // Without a number each frame would get the same name and replace the one before. A single
    // frame needs none: "still.tga" is accepted when first and last are equal.
    if (!job.pattern.numbered && job.last > job.first) {
        return refuse("has no %d for the number of each of the " + std::to_string(job.last - job.first + 1) +
                      " frames");
    }
    return 1;
}

// A raster of the scenery, mapped where it can be: 1, or 0 after saying
// why it cannot be read.
int scene_raster_load(const std::string& path, const char* what, std::int32_t least, MappedBytes& map,
                      RasterImage& raster, RasterView& view)
{
    // Cleared first so that the message reports this attempt and not an older error; if the failed
    // open leaves it at 0, ENOENT is reported instead.
    errno = 0;
    // The trial open separates a file that cannot be opened from one with the wrong format, so
    // each gets its own message. Folders are tested apart because opening one succeeds on some
    // platforms.
    if (file_is_directory(path.c_str()) || !file_open(path.c_str(), "rb")) {
        std::fprintf(stderr, "solvane: cannot read the %s raster \"%s\": %s\n", what, path.c_str(),
                     file_is_directory(path.c_str()) ? "it is a folder" : std::strerror(errno ? errno : ENOENT));
        return 0;
    }
    // raster_map may accept other depths, so 24 bits per pixel is demanded separately.
    if (!raster_map(path.c_str(), map, raster, view) || view.header.pixel_depth != 8 * TGA_BYTES_PER_PIXEL) {
        std::fprintf(stderr,
                     "solvane: the %s raster \"%s\" is not a 24-bit uncompressed TGA file, or is shorter than "
                     "its header says\n",
                     what, path.c_str());
        return 0;
    }
    if (view.header.width < least || view.header.height < least) {
        std::fprintf(stderr, "solvane: the %s raster \"%s\" has %u x %u pixels: at least %ld x %ld are needed\n",
                     what, path.c_str(), static_cast<unsigned>(view.header.width),
                     static_cast<unsigned>(view.header.height), static_cast<long>(least), static_cast<long>(least));
        return 0;
    }
    return 1;
}

// Between two samples lies the surface: an elevation raster needs two a side.
int elevation_load(RenderJob& job)
{
    const std::string path = scy_path(job.scene, job.scene.values[H_DATEINAME].text);
    return scene_raster_load(path, "elevation", 2, job.elevation_map, job.elevation_raster, job.elevation);
}

// An untextured scene succeeds without touching TDateiname, and job.texture keeps its empty view.
int texture_load(RenderJob& job)
{
    if (!job.textured) return 1;
    const std::string path = scy_path(job.scene, job.scene.values[T_DATEINAME].text);
    return scene_raster_load(path, "texture", 1, job.texture_map, job.texture_raster, job.texture);
}

// The pyramid over the elevations, and the picture.
int memory_make(RenderJob& job)
{
    // Without a texture the scenery is measured in elevation samples.
    const std::int32_t tw = job.textured ? job.texture.header.width : job.elevation.header.width;
    const std::int32_t th = job.textured ? job.texture.header.height : job.elevation.header.height;
    // Must come before terrain_build, which takes the X and Y scales, and before frame_setup,
    // which reads the observer's position; until now the missing ones had no computed value.
    scy_defaults_compute(job.scene, job.elevation.header.width, job.elevation.header.height, tw, th);
    try {
        // The null pointer tells terrain_build that there is no texture. The views passed in are
        // members of job, which lasts until the frames are done.
        terrain_build(job.terrain, job.elevation, job.textured ? &job.texture : nullptr,
                      number_of(job.scene, H_DATEI_SKALA_X), number_of(job.scene, H_DATEI_SKALA_Y), job.threads);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "solvane: no memory for the height field of %u x %u samples\n",
                     static_cast<unsigned>(job.elevation.header.width),
                     static_cast<unsigned>(job.elevation.header.height));
        return 0;
    }
    // A failure shows here as a 0 result and not as an exception, so the call stands outside the
    // try block.
    if (!raster_create(raster_make_header(job.width, job.height), job.picture)) {
        std::fprintf(stderr, "solvane: no memory for a picture of %ld x %ld pixels\n", static_cast<long>(job.width),
                     static_cast<long>(job.height));
        return 0;
    }
    return 1;
}

// Straight-line interpolation: 100 and 300 at t = 0.5 give 200. Angles get no wrap-around, so a
// heading going from 350 to 10 passes through 180 and not through 0.
double between(const SceneFile& scene, int start, int end, double t)
{
    const double a = number_of(scene, start);
    const double e = number_of(scene, end);
    return a + (e - a) * t;
}

// Frame k of the flight: the camera and the light at t = k / (N - 1).
void frame_setup(const RenderJob& job, std::int32_t frame, Camera& camera, Lighting& lighting)
{
    const SceneFile& scene = job.scene;
    // t runs over the whole flight and not over the frames rendered, so --frame=5 of an 11-frame
    // flight gives t = 5 / 10 = 0.5, the same view as in a full run. A flight of one frame stays
    // at the start values, which also avoids dividing by 0.
    const double t = job.frames > 1 ? static_cast<double>(frame) / (job.frames - 1) : 0.0;
    const double position[3] = {between(scene, BEOB_X_A, BEOB_X_E, t), between(scene, BEOB_Y_A, BEOB_Y_E, t),
                                between(scene, BEOB_Z_A, BEOB_Z_E, t)};
    camera = camera_make(position, between(scene, RICHTUNG_A, RICHTUNG_E, t),
                         between(scene, NEIGUNG_A, NEIGUNG_E, t), between(scene, VERKANTEN_A, VERKANTEN_E, t),
                         between(scene, BRENN_A, BRENN_E, t), job.width, job.height);
    // The light's direction and the fog distances are the same for each frame; of the lighting
    // values only the height scale changes along the flight.
    for (int k = 0; k < 3; ++k) lighting.light[k] = job.light[k];
    lighting.z_scale = between(scene, H_DATEI_SKALA_ZA, H_DATEI_SKALA_ZE, t);
    lighting.fog_start = number_of(scene, NEBEL_A);
    lighting.fog_end = number_of(scene, NEBEL_E);
    lighting.exact = whole_of(scene, GENAU_RECHNEN) != 0;
}

const char* const PICTURE_OPEN_MESSAGE = "solvane: cannot create \"%s\"\n";
const char* const PICTURE_WRITE_MESSAGE = "solvane: cannot write \"%s\"\n";

// One picture file through the chain's outputs: complete, or not at all.
// 0 with failed_open set when it cannot be created.
int picture_write(const RenderJob& job, const std::string& path, bool png, int& failed_open)
{
    // fclose is the deleter, so a file still held when the function returns is closed.
    FilePtr file(nullptr, std::fclose);
    if (!output_open(path.c_str(), "wb", file, PICTURE_OPEN_MESSAGE)) {
        // Set on failure but not cleared on success, so the caller must start it at 0.
        failed_open = 1;
        return 0;
    }
    const int written = png ? png_write(job.picture, file.get()) : raster_write(job.picture, file.get());
    // Called even when writing failed: output_close is told the outcome through written, and its
    // own result is what the caller gets.
    return output_close(path.c_str(), file, written, PICTURE_WRITE_MESSAGE);
}

}  // namespace

// Swaps a ".tga" ending in any letter case for ".png", and otherwise appends: "pic.TGA" becomes
// "pic.png", "pic.dat" becomes "pic.dat.png".
std::string png_name(const std::string& tga_name)
{
    const std::size_t length = tga_name.size();
    if (length >= 4 && tga_name[length - 4] == '.') {
        std::string tail = tga_name.substr(length - 3);
        // Lowers only A to Z, so the result does not depend on the locale.
        for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == "tga") return tga_name.substr(0, length - 4) + ".png";
    }
    return tga_name + ".png";
}

// solvane: the landscape renderer.
int solvane_main(int argc, char** argv)
{
    Options options;
    RenderJob job;
    int unreadable = 0;
    // The command line, the command and PNG support are settled before any file is opened, so a
    // wrong call fails at once.
    if (!arguments_parse(argc, argv, options)) return SOLVANE_USAGE;
    if (options.help) {
        help_print();
        return SOLVANE_OK;
    }
    if (options.version) {
        std::printf("%s", VERSION_TEXT);
        return SOLVANE_OK;
    }
    if (!renderer_command_check(options)) return SOLVANE_COMMAND;
    if (!png_check(options)) return SOLVANE_NO_PNG;
    // unreadable tells a file that could not be opened or read from one with bad content, as each
    // has its own exit status.
    if (!scene_read(options, job, unreadable)) return unreadable ? SOLVANE_SCY_UNREADABLE : SOLVANE_SCY_MALFORMED;
    if (!scene_check(options, job)) return SOLVANE_VALUE;
    // Has to follow scene_check, which sets the first and last frame and the offset that the
    // pattern check uses.
    if (!pattern_make(options, job)) return SOLVANE_PATTERN;
    if (!elevation_load(job)) return SOLVANE_ELEVATION;
    if (!texture_load(job)) return SOLVANE_TEXTURE;
    if (!memory_make(job)) return SOLVANE_MEMORY;

    // Progress is shown only for several frames and only when standard error is a terminal, which
    // keeps it out of redirected logs.
    const bool progress = job.last > job.first && stream_is_terminal(stderr);
    for (std::int32_t frame = job.first; frame <= job.last; ++frame) {
        Camera camera;
        Lighting lighting;
        frame_setup(job, frame, camera, lighting);
        frame_render(job.terrain, camera, lighting, job.picture, job.threads);
        // The offset shifts the number in the name: frame 5 with Offset=100 and "image%03d.tga" is
        // written as "image105.tga".
        const std::string name = pattern_expand(job.pattern, static_cast<std::int64_t>(frame) + job.offset);
        const std::string path = job.pattern_from_file ? scy_path(job.scene, name) : name;
        // Fresh for each frame, as picture_write only ever sets it to 1.
        int failed_open = 0;
        // The first picture that fails ends the run; this loop does not remove the frames written
        // before it.
        if (job.write_tga && !picture_write(job, path, false, failed_open)) {
            return failed_open ? SOLVANE_OUTPUT_OPEN : SOLVANE_OUTPUT_WRITE;
        }
        // The PNG is named after the TGA path even if no TGA is written, and is made from the same
        // rendered picture.
        if (job.write_png && !picture_write(job, png_name(path), true, failed_open)) {
            return failed_open ? SOLVANE_OUTPUT_OPEN : SOLVANE_OUTPUT_WRITE;
        }
        if (progress) {
            std::fprintf(stderr, "solvane: frame %ld of %ld: %s\n", static_cast<long>(frame - job.first + 1),
                         static_cast<long>(job.last - job.first + 1), path.c_str());
        }
    }
    return SOLVANE_OK;
}
