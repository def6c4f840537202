// job_script.cpp -- the batch job "SCENEJOB.BAT": its lines and its run.
//
// The job is written in two stages: the texture fetch step before the
// lookups (job_script_begin), every later step and the trailer after them
// (job_script_finish).  Its three styles differ in their "@" prefixes,
// " > nul" redirections, comment lines and the DEM endings they unpack.
// Every text from outside (settings, lookups, the environment) goes into
// its line through batch_text, which makes it safe for its kind of field: a
// URL is written between double quotes with its percent signs doubled, so
// the interpreter hands it to the downloader exactly; a text that could
// change what the job runs is refused before the job is written.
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

// How each kind of batch field is made safe.  Every text has its percent
// signs doubled, so the interpreter expands no variable in it; besides the
// control characters, which could end its line, each kind refuses what
// would end its quotes or join, pipe, redirect or escape commands.  A
// backslash before a closing quote would escape the quote for the program
// that takes the argument apart.  Between words a tab is a blank to the
// interpreter, as a space is.
struct FieldRule {
    const char* noun;           // in "Refusing the unsafe %s \"%s\".\n"
    const char* refused;        // characters refused besides the control characters
    bool no_trailing_backslash; // the text stands before a closing double quote
    bool tab_separates_words;   // a tab is taken as a blank, not refused
};

const FieldRule FIELD_RULES[] = {
    {"URL", "\"", true, false},                    // FIELD_URL
    {"file name", "\"", true, false},              // FIELD_FILE_NAME
    {"colour operator", "&|<>^\"%", false, true},  // FIELD_COLOR_OPERATOR
    {"renderer command", "&|<>^\"", false, true},  // FIELD_RENDER_COMMAND
};

// How the DEM fetch step fetches and unpacks the DEM.
enum DemForm {
    DEM_GZIP,   // into "elevation.gz", unpacked by gzip
    DEM_ZIP,    // into "elevation.zip", unpacked by unzip
    DEM_PLAIN   // straight into "elevation."
};

// Passes over a run of digits: 1 when the number they make is at most
// limit.
int digits_skip(const char*& cursor, int limit)
{
    long number = 0;
    for (; text_is_digit(*cursor); ++cursor) {
        if (number <= limit) number = number * 10 + (*cursor - '0');
    }
    return number <= limit ? 1 : 0;
}

// 1 when text ends with ending, letter case included.
bool text_ends_with(const std::string& text, const char* ending)
{
    std::size_t length = std::strlen(ending);
    return text.size() >= length && text.compare(text.size() - length, length, ending) == 0;
}

// The form of the DEM fetch step for a DEM URL: the quiet style also
// unpacks ".GZ" with gzip.
DemForm dem_form(JobStyle style, const std::string& dem_url)
{
    bool upper_gz = style == STYLE_QUIET && text_ends_with(dem_url, ".GZ");
    if (text_ends_with(dem_url, ".gz") || upper_gz) return DEM_GZIP;
    if (text_ends_with(dem_url, ".zip") || text_ends_with(dem_url, ".ZIP")) return DEM_ZIP;
    return DEM_PLAIN;
}

bool char_is_control(unsigned char c)
{
    return c < FIRST_PRINTABLE || c == DELETE_CHARACTER;
}

// When a line of a step is written.
enum LineCondition {
    ALWAYS,
    GZIP_FORM,       // the DEM fetch step has the gzip form
    ZIP_FORM,        // ... the zip form
    PLAIN_FORM,      // ... the plain form
    GEOGRAPHIC,      // nHeight is 600: relief converts to geographic coordinates
    NOT_GEOGRAPHIC,  // nHeight is anything else
    RENDERER         // SCENEJOBCOMMAND was set
};

// What fills the placeholders of a line.
enum LineValues {
    NO_VALUES,
    TEXTURE_URL,     // the texture URL ("%s")
    DEM_URL,         // the DEM URL ("%s")
    DEM_LIST_FILE,   // dem_list_file ("%s")
    CONFIG_PATH,     // config_path ("%s")
    RECT_FILE,       // rect_file ("%s")
    ELEVATIONS,      // lower_elevation and upper_elevation ("%ld %ld")
    RECT_VALUES,     // the ten RectParams values in order ("%d" ten times)
    STRETCH_VALUES,  // eight zeros, nWidth and nHeight ("%d" ten times)
    COLOR_OPERATOR,  // color_operator ("%s")
    RENDER_COMMAND   // the renderer command ("%s")
};

enum LineCheck {
    UNCHECKED,
    CHECKED  // the error check line follows
};

enum LineOutput {
    TO_SCRIPT,
    TO_CONSOLE  // a progress message of the commented style, to standard output
};

// One line of the batch job, or one console message written on the way.
struct JobLine {
    LineCondition when;
    const char* text;  // without its line end; a format when it has values
    LineValues values = NO_VALUES;
    LineCheck check = UNCHECKED;
    LineOutput output = TO_SCRIPT;
};

// The lines of one stage of one style, in the order they are written.
struct JobLines {
    const JobLine* lines;
    std::size_t count;
};

template <std::size_t N>
constexpr JobLines job_lines(const JobLine (&lines)[N])
{
    return {lines, N};
}

// The three styles, step by step.  What sets them apart:
// - quiet: every line begins with "@"; " > nul" follows the fetch, gzip,
//   relief, first delete, tint, unpal, warp and blend lines, but not the
//   unzip line (it redirects already), the clean-up deletions, mkscene or
//   the renderer;
// - normal: the lines are shown as they run, but for the zip form's two
//   lines, which begin with "@" in every style;
// - commented: an "@echo" line announces each step, grab gets "/p", gzip
//   "-v", the deletion of "elevation." alone is checked, and the console
//   names the files the job was made from.
// The quiet style also unpacks a DEM URL ending in ".GZ" (dem_form).

const JobLine QUIET_TEXTURE_STEP[] = {
    {ALWAYS, "@grab /f \"%s\" texture.gif > nul", TEXTURE_URL, CHECKED},
};

const JobLine QUIET_LATER_STEPS[] = {
    {GZIP_FORM, "@grab /f \"%s\" elevation.gz > nul", DEM_URL, CHECKED},
    {GZIP_FORM, "@gzip -dq elevation.gz > nul", NO_VALUES, CHECKED},
    {ZIP_FORM, "@grab /f \"%s\" elevation.zip > nul", DEM_URL, CHECKED},
    {ZIP_FORM, "@unzip -p elevation.zip > elevation", NO_VALUES, CHECKED},
    {PLAIN_FORM, "@grab /f \"%s\" elevation. > nul", DEM_URL, CHECKED},
    {GEOGRAPHIC, "@relief elevation. elevation.tga /r > nul", NO_VALUES, CHECKED},
    {NOT_GEOGRAPHIC, "@relief elevation. elevation.tga > nul", NO_VALUES, CHECKED},
    {ALWAYS, "@del elevation. > nul"},
    {ALWAYS, "@tint elevation.tga palette.tga color.tga %ld %ld > nul", ELEVATIONS, CHECKED},
    {ALWAYS, "@unpal texture.gif txt.tga > nul", NO_VALUES, CHECKED},
    {ALWAYS, "@warp txt.tga txt.tga %d %d %d %d %d %d %d %d %d %d > nul", RECT_VALUES, CHECKED},
    {ALWAYS, "@warp color.tga color.tga %d %d %d %d %d %d %d %d %d %d > nul", STRETCH_VALUES, CHECKED},
    {ALWAYS, "@blend txt.tga color.tga texture.tga %s 18 > nul", COLOR_OPERATOR, CHECKED},
    {ALWAYS, "@del color.tga"},
    {ALWAYS, "@del txt.tga"},
    {ALWAYS, "@del texture.gif"},
    {ALWAYS, "@mkscene elevation.tga texture.tga scene.scy"},
    {RENDERER, "@solvane.exe scene.scy -%s", RENDER_COMMAND},
};

const JobLine NORMAL_TEXTURE_STEP[] = {
    {ALWAYS, "grab /f \"%s\" texture.gif", TEXTURE_URL, CHECKED},
};

const JobLine NORMAL_LATER_STEPS[] = {
    {GZIP_FORM, "grab /f \"%s\" elevation.gz", DEM_URL, CHECKED},
    {GZIP_FORM, "gzip -d elevation.gz", NO_VALUES, CHECKED},
    {ZIP_FORM, "@grab /f \"%s\" elevation.zip", DEM_URL, CHECKED},
    {ZIP_FORM, "@unzip -p elevation.zip > elevation", NO_VALUES, CHECKED},
    {PLAIN_FORM, "grab /f \"%s\" elevation.", DEM_URL, CHECKED},
    {GEOGRAPHIC, "relief elevation. elevation.tga /r", NO_VALUES, CHECKED},
    {NOT_GEOGRAPHIC, "relief elevation. elevation.tga", NO_VALUES, CHECKED},
    {ALWAYS, "del elevation."},
    {ALWAYS, "tint elevation.tga palette.tga color.tga %ld %ld", ELEVATIONS, CHECKED},
    {ALWAYS, "unpal texture.gif txt.tga", NO_VALUES, CHECKED},
    {ALWAYS, "warp txt.tga txt.tga %d %d %d %d %d %d %d %d %d %d", RECT_VALUES, CHECKED},
    {ALWAYS, "warp color.tga color.tga %d %d %d %d %d %d %d %d %d %d", STRETCH_VALUES, CHECKED},
    {ALWAYS, "blend txt.tga color.tga texture.tga %s 18", COLOR_OPERATOR, CHECKED},
    {ALWAYS, "del color.tga"},
    {ALWAYS, "del txt.tga"},
    {ALWAYS, "del texture.gif"},
    {ALWAYS, "mkscene elevation.tga texture.tga scene.scy"},
    {RENDERER, "solvane.exe scene.scy -%s", RENDER_COMMAND},
};

const JobLine COMMENTED_TEXTURE_STEP[] = {
    {ALWAYS, "Name of the configuration file being used: \"%s\".", CONFIG_PATH, UNCHECKED, TO_CONSOLE},
    {ALWAYS, "Name of the DEM list file being used: \"%s\".", DEM_LIST_FILE, UNCHECKED, TO_CONSOLE},
    {ALWAYS, "@echo This file created by Vostrand's SCENEJOB."},
    {ALWAYS, "@echo Get the GIF texture file from the Internet."},
    {ALWAYS, "grab /p /f \"%s\" texture.gif", TEXTURE_URL, CHECKED},
};

const JobLine COMMENTED_LATER_STEPS[] = {
    {GZIP_FORM, "@echo Get the gzipped elevation file from the server specified in \"%s\".", DEM_LIST_FILE},
    {GZIP_FORM, "grab /p /f \"%s\" elevation.gz", DEM_URL, CHECKED},
    {GZIP_FORM, "@echo Unzip the elevation file."},
    {GZIP_FORM, "gzip -dv elevation.gz", NO_VALUES, CHECKED},
    {ZIP_FORM, "@echo Get the zipped elevation file from the server specified in \"%s\".", DEM_LIST_FILE},
    {ZIP_FORM, "@grab /p /f \"%s\" elevation.zip", DEM_URL, CHECKED},
    {ZIP_FORM, "@echo Unzip the elevation file."},
    {ZIP_FORM, "@unzip -p elevation.zip > elevation", NO_VALUES, CHECKED},
    {PLAIN_FORM, "@echo Get the elevation file from the server specified in \"%s\".", DEM_LIST_FILE},
    {PLAIN_FORM, "grab /p /f \"%s\" elevation.", DEM_URL, CHECKED},
    {ALWAYS, "@echo Convert the USGS elevation file into a Solvane TGA file."},
    {ALWAYS, "@echo The rectification parameter file says the texture"},
    {GEOGRAPHIC, "@echo   file is 600 pixels high. Conclusion:"},
    {GEOGRAPHIC, "@echo The DEM is a 30 meter file and has"},
    {GEOGRAPHIC, "@echo   to be converted to geographic coordinates."},
    {GEOGRAPHIC, "relief elevation. elevation.tga /r", NO_VALUES, CHECKED},
    {NOT_GEOGRAPHIC, "@echo   file is not 600 pixels high. Conclusion:"},
    {NOT_GEOGRAPHIC, "@echo The DEM is not a 30 meter file and needs"},
    {NOT_GEOGRAPHIC, "@echo   not be converted to geographic coordinates."},
    {NOT_GEOGRAPHIC, "relief elevation. elevation.tga", NO_VALUES, CHECKED},
    {ALWAYS, "@echo Delete the ASCII DEM file. We don't need it any longer."},
    {ALWAYS, "del elevation.", NO_VALUES, CHECKED},
    {ALWAYS, "@echo Convert the elevation file into a color file."},
    {ALWAYS, "tint elevation.tga palette.tga color.tga %ld %ld", ELEVATIONS, CHECKED},
    {ALWAYS, "@echo Convert the GIF texture file into a TGA file."},
    {ALWAYS, "unpal texture.gif txt.tga", NO_VALUES, CHECKED},
    {ALWAYS, "@echo Rectify the TGA texture file using the latitude specified."},
    {ALWAYS, "Name of the rectification parameter file being used: \"%s\".", RECT_FILE, UNCHECKED, TO_CONSOLE},
    {ALWAYS, "warp txt.tga txt.tga %d %d %d %d %d %d %d %d %d %d", RECT_VALUES, CHECKED},
    {ALWAYS, "@echo Shrink/stretch the color file horizontally to fit over the rectified texture file."},
    {ALWAYS, "warp color.tga color.tga %d %d %d %d %d %d %d %d %d %d", STRETCH_VALUES, CHECKED},
    {ALWAYS, "@echo Merge the color file and the texture file."},
    {ALWAYS, "@echo The merging operator and the biases are \"%s\".", COLOR_OPERATOR},
    {ALWAYS, "blend txt.tga color.tga texture.tga %s 18", COLOR_OPERATOR, CHECKED},
    {ALWAYS, "@echo Delete the color TGA file. We don't need it any longer."},
    {ALWAYS, "del color.tga"},
    {ALWAYS, "@echo Delete the pure texture file, too."},
    {ALWAYS, "del txt.tga"},
    {ALWAYS, "@echo Delete the GIF texture file, too."},
    {ALWAYS, "del texture.gif"},
    {ALWAYS, "@echo Create the scenery (SCY) file."},
    {ALWAYS, "mkscene elevation.tga texture.tga scene.scy"},
    {RENDERER, "solvane.exe scene.scy -%s", RENDER_COMMAND},
    {ALWAYS, "Creation of the batch job successfully completed.", NO_VALUES, UNCHECKED, TO_CONSOLE},
};

// Everything the lines of a job are made from.
struct JobValues {
    const JobSettings& settings;
    JobStyle style;
    const std::string& texture_url;
    const std::string& dem_url;
    const RectParams& params;
    const char* render_command;  // null when SCENEJOBCOMMAND is unset
};

bool line_condition_holds(LineCondition when, const JobValues& job)
{
    switch (when) {
    case ALWAYS:
        return true;
    case GZIP_FORM:
        return dem_form(job.style, job.dem_url) == DEM_GZIP;
    case ZIP_FORM:
        return dem_form(job.style, job.dem_url) == DEM_ZIP;
    case PLAIN_FORM:
        return dem_form(job.style, job.dem_url) == DEM_PLAIN;
    case GEOGRAPHIC:
        return job.params.nHeight == GEOGRAPHIC_CONVERSION_HEIGHT;
    case NOT_GEOGRAPHIC:
        return job.params.nHeight != GEOGRAPHIC_CONVERSION_HEIGHT;
    case RENDERER:
        return job.render_command != nullptr;
    }
    return false;
}

// The text that fills a line's "%s": through batch_text for a line of the
// job, as it is for a console message.
std::string line_text_value(const JobLine& line, const JobValues& job)
{
    const JobSettings& settings = job.settings;
    BatchField field = FIELD_URL;
    std::string text;
    switch (line.values) {
    case TEXTURE_URL:
        text = job.texture_url;
        break;
    case DEM_URL:
        text = job.dem_url;
        break;
    case DEM_LIST_FILE:
        field = FIELD_FILE_NAME;
        text = settings.dem_list_file;
        break;
    case CONFIG_PATH:
        text = settings.config_path;
        break;
    case RECT_FILE:
        text = settings.rect_file;
        break;
    case COLOR_OPERATOR:
        field = FIELD_COLOR_OPERATOR;
        text = settings.color_operator;
        break;
    case RENDER_COMMAND:
        field = FIELD_RENDER_COMMAND;
        text = job.render_command;
        break;
    default:
        break;
    }
    return line.output == TO_CONSOLE ? text : batch_text(field, text);
}

// Writes one line and its line end, and the error check line after it.
void job_line_write(std::FILE* script, const JobLine& line, const JobValues& job)
{
    std::FILE* out = line.output == TO_CONSOLE ? stdout : script;
    const RectParams& p = job.params;
    switch (line.values) {
    case NO_VALUES:
        std::fputs(line.text, out);
        break;
    case ELEVATIONS:
        std::fprintf(out, line.text, static_cast<long>(job.settings.lower_elevation),
                     static_cast<long>(job.settings.upper_elevation));
        break;
    case RECT_VALUES:
        std::fprintf(out, line.text, p.xUL, p.yUL, p.xUR, p.yUR, p.xLL, p.yLL, p.xLR, p.yLR, p.nWidth,
                     p.nHeight);
        break;
    case STRETCH_VALUES:
        std::fprintf(out, line.text, 0, 0, 0, 0, 0, 0, 0, 0, p.nWidth, p.nHeight);
        break;
    default:
        std::fprintf(out, line.text, line_text_value(line, job).c_str());
        break;
    }
    std::fputc('\n', out);
    if (line.check == CHECKED) std::fputs(ERROR_CHECK_LINE, script);
}

// Writes the lines of one stage whose condition holds.
void job_lines_write(std::FILE* script, JobLines lines, const JobValues& job)
{
    for (std::size_t i = 0; i < lines.count; ++i) {
        if (line_condition_holds(lines.lines[i].when, job)) job_line_write(script, lines.lines[i], job);
    }
}

JobLines texture_step_lines(JobStyle style)
{
    if (style == STYLE_QUIET) return job_lines(QUIET_TEXTURE_STEP);
    if (style == STYLE_COMMENTED) return job_lines(COMMENTED_TEXTURE_STEP);
    return job_lines(NORMAL_TEXTURE_STEP);
}

JobLines later_step_lines(JobStyle style)
{
    if (style == STYLE_QUIET) return job_lines(QUIET_LATER_STEPS);
    if (style == STYLE_COMMENTED) return job_lines(COMMENTED_LATER_STEPS);
    return job_lines(NORMAL_LATER_STEPS);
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

// batch_text_is_safe -- 1 when text can go into a field of its kind
// without changing what the job runs.
int batch_text_is_safe(BatchField field, const std::string& text)
{
    const FieldRule& rule = FIELD_RULES[field];
    for (char c : text) {
        if (c == '\t' && rule.tab_separates_words) continue;
        if (char_is_control(static_cast<unsigned char>(c)) || std::strchr(rule.refused, c)) return 0;
    }
    if (rule.no_trailing_backslash && !text.empty() && text.back() == '\\') return 0;
    return 1;
}

// batch_text -- a text as it goes into a field of a batch line: its percent
// signs doubled and its letters in the code page the interpreter reads the
// job in (on Windows the console's, where the settings hold the programs'
// code page), or nothing at all for a text the field refuses (the driver
// refuses such a text before the job is written).
std::string batch_text(BatchField field, const std::string& text)
{
    if (!batch_text_is_safe(field, text)) return std::string();
    return batch_text_encode(batch_percent_escape(text));
}

// batch_text_check -- refuses a text that could change what the job runs.
int batch_text_check(BatchField field, const std::string& text)
{
    if (batch_text_is_safe(field, text)) return 1;
    std::fprintf(stderr, "Refusing the unsafe %s \"%s\".\n", FIELD_RULES[field].noun, text.c_str());
    return 0;
}

// url_safety_check -- refuses a URL that could change what the job runs.
int url_safety_check(const std::string& url)
{
    return batch_text_check(FIELD_URL, url);
}

// render_command_check -- refuses a renderer command that could change what
// the job runs; an unset one writes no line.
int render_command_check(const char* command)
{
    return !command || batch_text_check(FIELD_RENDER_COMMAND, command) ? 1 : 0;
}

// color_operator_check -- refuses a colour operator that is not words of
// blend's command line.
int color_operator_check(const JobSettings& settings)
{
    return batch_text_check(FIELD_COLOR_OPERATOR, settings.color_operator);
}

// dem_list_file_check -- refuses a DEM list path that could change what the
// job runs; only the commented style names it in the job.
int dem_list_file_check(const JobSettings& settings)
{
    if (job_style(settings.verbose_level) != STYLE_COMMENTED) return 1;
    return batch_text_check(FIELD_FILE_NAME, settings.dem_list_file);
}

// job_script_begin -- the texture fetch step; in the commented style the
// console first names the settings file and the DEM list.
void job_script_begin(std::FILE* script, const JobSettings& settings, const std::string& texture_url)
{
    const std::string no_dem_url;
    const RectParams no_params;
    JobStyle style = job_style(settings.verbose_level);
    JobValues job = {settings, style, texture_url, no_dem_url, no_params, nullptr};
    job_lines_write(script, texture_step_lines(style), job);
}

// job_script_finish -- every step after the texture fetch, and the trailer.
// render_command is the value of SCENEJOBCOMMAND, or null when it is unset.
void job_script_finish(std::FILE* script, const JobSettings& settings, const std::string& dem_url,
                       const RectParams& params, const char* render_command)
{
    const std::string no_texture_url;
    JobStyle style = job_style(settings.verbose_level);
    JobValues job = {settings, style, no_texture_url, dem_url, params, render_command};
    job_lines_write(script, later_step_lines(style), job);
    std::fputs(TRAILER, script);
}

// job_script_run_name -- the name under which the interpreter is given the
// batch file that was created: "scenejob.bat" where that names the file,
// as it does wherever names ignore letter case; otherwise (a stale
// "scenejob.bat" beside the created "SCENEJOB.BAT") the created file's own
// name, so that the stale file cannot run instead.
std::string job_script_run_name()
{
    const std::string created = file_resolve_name(JOB_SCRIPT_NAME);
    if (file_same(JOB_SCRIPT_RUN_NAME, created.c_str())) return JOB_SCRIPT_RUN_NAME;
    return created;
}

// job_script_run -- runs the batch file through the interpreter COMSPEC
// names, or the default one when COMSPEC names none that can run: 1 when it
// returned 0.  A program named without a folder is looked for in scenejob's
// own folder first, so the default interpreter is the one installed beside
// it.
int job_script_run()
{
    const std::vector<std::string> args = {"/c", job_script_run_name()};
    // The job writes to the same console: what was printed so far goes first.
    std::fflush(stdout);
    RunResult result = {RUN_NOT_FOUND, 0};
    const char* interpreter = std::getenv(COMMAND_INTERPRETER_VARIABLE);
    if (interpreter) result = program_run(interpreter, args);
    if (result.status != RUN_EXITED) result = program_run(DEFAULT_COMMAND_INTERPRETER, args);
    if (result.status != RUN_EXITED) {
        std::fprintf(stderr, "Could not spawn \"%s\".\n", JOB_SCRIPT_RUN_NAME);
        return 0;
    }
    if (result.exit_code != 0) {
        std::fprintf(stderr, "The batch job \"%s\" ended with exit code %d.\n", JOB_SCRIPT_RUN_NAME,
                     result.exit_code);
        return 0;
    }
    return 1;
}
