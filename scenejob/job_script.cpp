// job_script.cpp -- the batch job "SCENEJOB.BAT": its lines and its run.
//
// The job is written in two stages: the texture fetch step before the
// lookups (job_script_begin), every later step and the trailer after them
// (job_script_finish).  Its three styles differ in their "@" prefixes,
// " > nul" redirections, comment lines and the DEM endings they unpack.
// Every URL is written between double quotes with its percent signs
// doubled, so the interpreter hands it to the downloader exactly; a URL or
// renderer command that could change what the job runs is refused before
// it is written.
#include "scenejob.h"

#include "platform.h"

#include <cstdlib>
#include <cstring>
#include <vector>

const char* const JOB_SCRIPT_NAME = "SCENEJOB.BAT";
const char* const JOB_SCRIPT_RUN_NAME = "scenejob.bat";

namespace {

constexpr int QUIET_VERBOSE_LEVEL = 0;
constexpr int COMMENTED_VERBOSE_LEVEL = 2;

// url_format is formatted with two doubles: at most two conversions.
constexpr int MAX_URL_CONVERSIONS = 2;
// The longest URL, and so the largest width or precision a URL format may
// ask for.
constexpr int MAX_URL_LENGTH = LINE_BUFFER_SIZE - 1;
// The height of a rectified texture from a 30-metre DEM, which relief has to
// convert to geographic coordinates ("/r").
constexpr std::int32_t GEOGRAPHIC_CONVERSION_HEIGHT = 600;
// First byte below which, and the byte at which, characters are control
// characters.
constexpr unsigned char FIRST_PRINTABLE = 32;
constexpr unsigned char DELETE_CHARACTER = 127;

const char* const COMMAND_INTERPRETER_VARIABLE = "COMSPEC";
const char* const ERROR_CHECK_LINE = "@if errorlevel 1 goto error\n";
const char* const TRAILER =
    "@echo.\n@echo Scenery creation successfully completed.\ngoto end\n:error\n@echo.\n"
    "@echo An error occurred during the scenery creation.\n:end";

// How the DEM fetch step fetches and unpacks the DEM.
enum DemForm {
    DEM_GZIP,   // into "elevation.gz", unpacked by gzip
    DEM_ZIP,    // into "elevation.zip", unpacked by unzip
    DEM_PLAIN   // straight into "elevation."
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Passes over a run of digits: 1 when the number they make is at most
// limit.
int digits_skip(const char*& cursor, int limit)
{
    long number = 0;
    for (; is_digit(*cursor); ++cursor) {
        if (number <= limit) number = number * 10 + (*cursor - '0');
    }
    return number <= limit ? 1 : 0;
}

// 1 when text ends with ending, letter case included.
bool ends_with(const std::string& text, const char* ending)
{
    std::size_t length = std::strlen(ending);
    return text.size() >= length && text.compare(text.size() - length, length, ending) == 0;
}

// The form of the DEM fetch step for a DEM URL: the quiet style also
// unpacks ".GZ" with gzip.
DemForm dem_form(JobStyle style, const std::string& dem_url)
{
    if (ends_with(dem_url, ".gz") || (style == STYLE_QUIET && ends_with(dem_url, ".GZ"))) return DEM_GZIP;
    if (ends_with(dem_url, ".zip") || ends_with(dem_url, ".ZIP")) return DEM_ZIP;
    return DEM_PLAIN;
}

bool is_control(unsigned char c)
{
    return c < FIRST_PRINTABLE || c == DELETE_CHARACTER;
}

void error_check(std::FILE* script)
{
    std::fputs(ERROR_CHECK_LINE, script);
}

// The quiet style: every line begins with "@", the programs' output is
// discarded.
void quiet_finish(std::FILE* script, const JobSettings& settings, const std::string& dem_url,
                  const RectParams& p, const char* render_command)
{
    std::string url = batch_percent_escape(dem_url);
    switch (dem_form(STYLE_QUIET, dem_url)) {
    case DEM_GZIP:
        std::fprintf(script, "@grab /f \"%s\" elevation.gz > nul\n", url.c_str());
        error_check(script);
        std::fputs("@gzip -dq elevation.gz > nul\n", script);
        error_check(script);
        break;
    case DEM_ZIP:
        std::fprintf(script, "@grab /f \"%s\" elevation.zip > nul\n", url.c_str());
        error_check(script);
        std::fputs("@unzip -p elevation.zip > elevation\n", script);
        error_check(script);
        break;
    case DEM_PLAIN:
        std::fprintf(script, "@grab /f \"%s\" elevation. > nul\n", url.c_str());
        error_check(script);
        break;
    }
    if (p.nHeight == GEOGRAPHIC_CONVERSION_HEIGHT) std::fputs("@relief elevation. elevation.tga /r > nul\n", script);
    else std::fputs("@relief elevation. elevation.tga > nul\n", script);
    error_check(script);
    std::fputs("@del elevation. > nul\n", script);
    std::fprintf(script, "@tint elevation.tga palette.tga color.tga %ld %ld > nul\n",
                 static_cast<long>(settings.lower_elevation), static_cast<long>(settings.upper_elevation));
    error_check(script);
    std::fputs("@unpal texture.gif txt.tga > nul\n", script);
    error_check(script);
    std::fprintf(script, "@warp txt.tga txt.tga %d %d %d %d %d %d %d %d %d %d > nul\n", p.xUL, p.yUL, p.xUR,
                 p.yUR, p.xLL, p.yLL, p.xLR, p.yLR, p.nWidth, p.nHeight);
    error_check(script);
    std::fprintf(script, "@warp color.tga color.tga %d %d %d %d %d %d %d %d %d %d > nul\n", 0, 0, 0, 0, 0, 0, 0,
                 0, p.nWidth, p.nHeight);
    error_check(script);
    std::fprintf(script, "@blend txt.tga color.tga texture.tga %s 18 > nul\n", settings.color_operator);
    error_check(script);
    std::fputs("@del color.tga\n", script);
    std::fputs("@del txt.tga\n", script);
    std::fputs("@del texture.gif\n", script);
    std::fputs("@mkscene elevation.tga texture.tga scene.scy\n", script);
    if (render_command) {
        std::fprintf(script, "@solvane.exe scene.scy -%s\n", batch_percent_escape(render_command).c_str());
    }
}

// The normal style: the interpreter shows each step as it runs it.
void normal_finish(std::FILE* script, const JobSettings& settings, const std::string& dem_url,
                   const RectParams& p, const char* render_command)
{
    std::string url = batch_percent_escape(dem_url);
    switch (dem_form(STYLE_NORMAL, dem_url)) {
    case DEM_GZIP:
        std::fprintf(script, "grab /f \"%s\" elevation.gz\n", url.c_str());
        error_check(script);
        std::fputs("gzip -d elevation.gz\n", script);
        error_check(script);
        break;
    case DEM_ZIP:
        std::fprintf(script, "@grab /f \"%s\" elevation.zip\n", url.c_str());
        error_check(script);
        std::fputs("@unzip -p elevation.zip > elevation\n", script);
        error_check(script);
        break;
    case DEM_PLAIN:
        std::fprintf(script, "grab /f \"%s\" elevation.\n", url.c_str());
        error_check(script);
        break;
    }
    if (p.nHeight == GEOGRAPHIC_CONVERSION_HEIGHT) std::fputs("relief elevation. elevation.tga /r\n", script);
    else std::fputs("relief elevation. elevation.tga\n", script);
    error_check(script);
    std::fputs("del elevation.\n", script);
    std::fprintf(script, "tint elevation.tga palette.tga color.tga %ld %ld\n",
                 static_cast<long>(settings.lower_elevation), static_cast<long>(settings.upper_elevation));
    error_check(script);
    std::fputs("unpal texture.gif txt.tga\n", script);
    error_check(script);
    std::fprintf(script, "warp txt.tga txt.tga %d %d %d %d %d %d %d %d %d %d\n", p.xUL, p.yUL, p.xUR, p.yUR,
                 p.xLL, p.yLL, p.xLR, p.yLR, p.nWidth, p.nHeight);
    error_check(script);
    std::fprintf(script, "warp color.tga color.tga %d %d %d %d %d %d %d %d %d %d\n", 0, 0, 0, 0, 0, 0, 0, 0,
                 p.nWidth, p.nHeight);
    error_check(script);
    std::fprintf(script, "blend txt.tga color.tga texture.tga %s 18\n", settings.color_operator);
    error_check(script);
    std::fputs("del color.tga\n", script);
    std::fputs("del txt.tga\n", script);
    std::fputs("del texture.gif\n", script);
    std::fputs("mkscene elevation.tga texture.tga scene.scy\n", script);
    if (render_command) {
        std::fprintf(script, "solvane.exe scene.scy -%s\n", batch_percent_escape(render_command).c_str());
    }
}

// The commented style: each step is announced by an echo line, and the
// console tells which files the job was made from.
void commented_finish(std::FILE* script, const JobSettings& settings, const std::string& dem_url,
                      const RectParams& p, const char* render_command)
{
    std::string url = batch_percent_escape(dem_url);
    switch (dem_form(STYLE_COMMENTED, dem_url)) {
    case DEM_GZIP:
        std::fprintf(script, "@echo Get the gzipped elevation file from the server specified in \"%s\".\n",
                     settings.dem_list_file);
        std::fprintf(script, "grab /p /f \"%s\" elevation.gz\n", url.c_str());
        error_check(script);
        std::fputs("@echo Unzip the elevation file.\n", script);
        std::fputs("gzip -dv elevation.gz\n", script);
        error_check(script);
        break;
    case DEM_ZIP:
        std::fprintf(script, "@echo Get the zipped elevation file from the server specified in \"%s\".\n",
                     settings.dem_list_file);
        std::fprintf(script, "@grab /p /f \"%s\" elevation.zip\n", url.c_str());
        error_check(script);
        std::fputs("@echo Unzip the elevation file.\n", script);
        std::fputs("@unzip -p elevation.zip > elevation\n", script);
        error_check(script);
        break;
    case DEM_PLAIN:
        std::fprintf(script, "@echo Get the elevation file from the server specified in \"%s\".\n",
                     settings.dem_list_file);
        std::fprintf(script, "grab /p /f \"%s\" elevation.\n", url.c_str());
        error_check(script);
        break;
    }
    std::fputs("@echo Convert the USGS elevation file into a Solvane TGA file.\n", script);
    std::fputs("@echo The rectification parameter file says the texture\n", script);
    if (p.nHeight == GEOGRAPHIC_CONVERSION_HEIGHT) {
        std::fputs("@echo   file is 600 pixels high. Conclusion:\n", script);
        std::fputs("@echo The DEM is a 30 meter file and has\n", script);
        std::fputs("@echo   to be converted to geographic coordinates.\n", script);
        std::fputs("relief elevation. elevation.tga /r\n", script);
    } else {
        std::fputs("@echo   file is not 600 pixels high. Conclusion:\n", script);
        std::fputs("@echo The DEM is not a 30 meter file and needs\n", script);
        std::fputs("@echo   not be converted to geographic coordinates.\n", script);
        std::fputs("relief elevation. elevation.tga\n", script);
    }
    error_check(script);
    std::fputs("@echo Delete the ASCII DEM file. We don't need it any longer.\n", script);
    std::fputs("del elevation.\n", script);
    error_check(script);
    std::fputs("@echo Convert the elevation file into a color file.\n", script);
    std::fprintf(script, "tint elevation.tga palette.tga color.tga %ld %ld\n",
                 static_cast<long>(settings.lower_elevation), static_cast<long>(settings.upper_elevation));
    error_check(script);
    std::fputs("@echo Convert the GIF texture file into a TGA file.\n", script);
    std::fputs("unpal texture.gif txt.tga\n", script);
    error_check(script);
    std::fputs("@echo Rectify the TGA texture file using the latitude specified.\n", script);
    std::printf("Name of the rectification parameter file being used: \"%s\".\n", settings.rect_file);
    std::fprintf(script, "warp txt.tga txt.tga %d %d %d %d %d %d %d %d %d %d\n", p.xUL, p.yUL, p.xUR, p.yUR,
                 p.xLL, p.yLL, p.xLR, p.yLR, p.nWidth, p.nHeight);
    error_check(script);
    std::fputs("@echo Shrink/stretch the color file horizontally to fit over the rectified texture file.\n",
               script);
    std::fprintf(script, "warp color.tga color.tga %d %d %d %d %d %d %d %d %d %d\n", 0, 0, 0, 0, 0, 0, 0, 0,
                 p.nWidth, p.nHeight);
    error_check(script);
    std::fprintf(script,
                 "@echo Merge the color file and the texture file.\n"
                 "@echo The merging operator and the biases are \"%s\".\n",
                 settings.color_operator);
    std::fprintf(script, "blend txt.tga color.tga texture.tga %s 18\n", settings.color_operator);
    error_check(script);
    std::fputs("@echo Delete the color TGA file. We don't need it any longer.\n", script);
    std::fputs("del color.tga\n", script);
    std::fputs("@echo Delete the pure texture file, too.\n", script);
    std::fputs("del txt.tga\n", script);
    std::fputs("@echo Delete the GIF texture file, too.\n", script);
    std::fputs("del texture.gif\n", script);
    std::fputs("@echo Create the scenery (SCY) file.\n", script);
    std::fputs("mkscene elevation.tga texture.tga scene.scy\n", script);
    if (render_command) {
        std::fprintf(script, "solvane.exe scene.scy -%s\n", batch_percent_escape(render_command).c_str());
    }
    std::printf("Creation of the batch job successfully completed.\n");
}

}  // namespace

// job_style -- the style of the batch job for a verbose level.
JobStyle job_style(int verbose_level)
{
    if (verbose_level == QUIET_VERBOSE_LEVEL) return STYLE_QUIET;
    if (verbose_level == COMMENTED_VERBOSE_LEVEL) return STYLE_COMMENTED;
    return STYLE_NORMAL;
}

// url_format_check -- 1 when formatting the texture URL with two doubles
// reads nothing else: text, "%%", and at most two conversions of a double
// (f F e E g G a A) with flags, a width and a precision in digits of at most
// MAX_URL_LENGTH, and an optional "l".
int url_format_check(const char* format)
{
    int conversions = 0;
    for (const char* cursor = format; *cursor != '\0'; ++cursor) {
        if (*cursor != '%') continue;
        ++cursor;
        if (*cursor == '%') continue;
        while (*cursor != '\0' && std::strchr("-+ #0", *cursor)) ++cursor;
        if (!digits_skip(cursor, MAX_URL_LENGTH)) return 0;
        if (*cursor == '.') {
            ++cursor;
            if (!digits_skip(cursor, MAX_URL_LENGTH)) return 0;
        }
        if (*cursor == 'l') ++cursor;
        if (*cursor == '\0' || !std::strchr("fFeEgGaA", *cursor)) return 0;
        if (++conversions > MAX_URL_CONVERSIONS) return 0;
    }
    return 1;
}

// url_is_safe -- 1 when a URL holds no double quote and no control
// character, so that it stays one argument of its batch line.
int url_is_safe(const std::string& url)
{
    for (char c : url) {
        if (c == '"' || is_control(static_cast<unsigned char>(c))) return 0;
    }
    return 1;
}

// render_command_is_safe -- 1 when the renderer command can stand unquoted
// in a batch line: no double quote, no control character, and none of the
// characters with which the interpreter joins, pipes, redirects or escapes
// commands.
int render_command_is_safe(const char* command)
{
    for (const char* c = command; *c != '\0'; ++c) {
        if (*c == '"' || is_control(static_cast<unsigned char>(*c)) || std::strchr("&|<>^", *c)) return 0;
    }
    return 1;
}

// batch_percent_escape -- text with every percent sign doubled, the batch
// language's form of a percent sign that names no variable.
std::string batch_percent_escape(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

// texture_url_build -- the texture URL: url_format with the centre of the
// quadrangle, x and then y.
int texture_url_build(const JobSettings& settings, double ul_long, double ul_lat, std::string& url)
{
    url.clear();
    if (!url_format_check(settings.url_format)) {
        std::fprintf(stderr, "Cannot form the texture URL from the format \"%s\".\n", settings.url_format);
        return 0;
    }
    double x = ul_long + settings.image_width / 2;
    double y = ul_lat - settings.image_width / 2;
    char buffer[LINE_BUFFER_SIZE];
    int length = std::snprintf(buffer, sizeof buffer, settings.url_format, x, y);
    if (length < 0 || length > MAX_URL_LENGTH) {
        std::fprintf(stderr, "Cannot form the texture URL from the format \"%s\".\n", settings.url_format);
        return 0;
    }
    url = buffer;
    return 1;
}

// url_safety_check -- refuses a URL that could change what the job runs.
int url_safety_check(const std::string& url)
{
    if (url_is_safe(url)) return 1;
    std::fprintf(stderr, "Refusing the unsafe URL \"%s\".\n", url.c_str());
    return 0;
}

// render_command_check -- refuses a renderer command that could change what
// the job runs.
int render_command_check(const char* command)
{
    if (!command || render_command_is_safe(command)) return 1;
    std::fprintf(stderr, "Refusing the unsafe renderer command \"%s\".\n", command);
    return 0;
}

// job_script_begin -- the texture fetch step; in the commented style the
// console first names the settings file and the DEM list.
void job_script_begin(std::FILE* script, const JobSettings& settings, const std::string& texture_url)
{
    std::string url = batch_percent_escape(texture_url);
    switch (job_style(settings.verbose_level)) {
    case STYLE_QUIET:
        std::fprintf(script, "@grab /f \"%s\" texture.gif > nul\n", url.c_str());
        break;
    case STYLE_NORMAL:
        std::fprintf(script, "grab /f \"%s\" texture.gif\n", url.c_str());
        break;
    case STYLE_COMMENTED:
        std::printf("Name of the configuration file being used: \"%s\".\n", settings.config_path.c_str());
        std::printf("Name of the DEM list file being used: \"%s\".\n", settings.dem_list_file);
        std::fputs("@echo This file created by Vostrand's SCENEJOB.\n", script);
        std::fputs("@echo Get the GIF texture file from the Internet.\n", script);
        std::fprintf(script, "grab /p /f \"%s\" texture.gif\n", url.c_str());
        break;
    }
    error_check(script);
}

// job_script_finish -- every step after the texture fetch, and the trailer.
// render_command is the value of SCENEJOBCOMMAND, or null when it is unset.
void job_script_finish(std::FILE* script, const JobSettings& settings, const std::string& dem_url,
                       const RectParams& params, const char* render_command)
{
    switch (job_style(settings.verbose_level)) {
    case STYLE_QUIET:
        quiet_finish(script, settings, dem_url, params, render_command);
        break;
    case STYLE_NORMAL:
        normal_finish(script, settings, dem_url, params, render_command);
        break;
    case STYLE_COMMENTED:
        commented_finish(script, settings, dem_url, params, render_command);
        break;
    }
    std::fputs(TRAILER, script);
}

// job_script_run -- runs "scenejob.bat" through the interpreter COMSPEC
// names, or the default one when COMSPEC names none that can run: 1 when it
// returned 0.
int job_script_run()
{
    const std::vector<std::string> args = {"/c", JOB_SCRIPT_RUN_NAME};
    // The job writes to the same console: what was printed so far goes first.
    std::fflush(stdout);
    RunResult result = {RUN_NOT_FOUND, 0};
    const char* interpreter = std::getenv(COMMAND_INTERPRETER_VARIABLE);
    if (interpreter) result = program_run(interpreter, args);
    if (result.status != RUN_EXITED) result = program_run(DEFAULT_COMMAND_INTERPRETER, args);
    if (result.status != RUN_EXITED || result.exit_code != 0) {
        std::fprintf(stderr, "Could not spawn \"%s\".\n", JOB_SCRIPT_RUN_NAME);
        return 0;
    }
    return 1;
}
