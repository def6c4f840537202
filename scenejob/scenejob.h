// scenejob.h -- the scenery job builder: settings, lookups, the batch job.
//
// scenejob ULlong ULlat [ULavglat] reads its settings from the file named by
// SCENEJOBCONFPATH, finds the quadrangle's DEM URL in the DEM list file and
// its rectification values in the rectification parameter file, writes the
// batch job "SCENEJOB.BAT" into the current folder and runs it through the
// command interpreter.
//
//   lines.cpp       the lines of the three text files, none over 511 characters
//   settings.cpp    JobSettings from the settings file
//   lookup.cpp      the DEM list and the rectification parameter file
//   job_script.cpp  the texture URL, the three script styles, the run
//   scenejob.cpp    the entry function: the order of the steps, the job
//                   folder's lock and its clean start
#ifndef SCENEJOB_SCENEJOB_H
#define SCENEJOB_SCENEJOB_H

#include <cstdint>
#include <cstdio>
#include <string>

// Exit codes, in the order the checks run.
enum ScenejobExit {
    SCENEJOB_USAGE = 10,            // fewer than two parameters
    SCENEJOB_NO_SETTINGS = 2,       // SCENEJOBCONFPATH unset or its file unreadable
    SCENEJOB_LONG_LINE = 11,        // a line of the settings, the DEM list or the rectification file is over 511 characters
    SCENEJOB_BUSY = 12,             // another scenejob is running a job in this folder
    SCENEJOB_NO_SCRIPT = 3,         // "SCENEJOB.BAT" cannot be created
    SCENEJOB_BAD_URL_FORMAT = 4,    // url_format asks for more than two doubles, or the URL is too long
    SCENEJOB_UNSAFE_URL = 5,        // the texture URL or the DEM URL could change the batch job
    SCENEJOB_LOOKUP_FAILED = 1,     // the DEM list lookup or a rectification lookup failed
    SCENEJOB_UNSAFE_COMMAND = 6,    // SCENEJOBCOMMAND could change the batch job
    SCENEJOB_UNSAFE_OPERATOR = 8,   // SV_COLOROPERATOR is not words of blend's command line
    SCENEJOB_UNSAFE_FILE_NAME = 9,  // SV_DEMLISTFILE could change the commented batch job
    SCENEJOB_WRITE_FAILED = 7,      // "SCENEJOB.BAT" could not be written or closed
    SCENEJOB_RUN_FAILED = 1,        // the interpreter could not be started, or the job ended with anything but 0
    SCENEJOB_OK = 0                 // every check passed: the job was written and its run returned 0
};

// Size of every line buffer and text setting: a read takes at most 511
// characters.
constexpr int LINE_BUFFER_SIZE = 512;

// Space, tab, line feed, vertical tab, form feed and carriage return.
extern const char* const WHITE_SPACE;

// The batch job's file name as it is created, and as it is run and named in
// messages.
extern const char* const JOB_SCRIPT_NAME;
extern const char* const JOB_SCRIPT_RUN_NAME;

// The settings of one run.  The text settings hold at most 511 characters,
// as a settings line does.
struct JobSettings {
    char url_format[LINE_BUFFER_SIZE] = "";     // IMG_URLFORMAT: format of the texture URL
    double image_width = 0.0;                   // SV_IMAGEWIDTH: side of the quadrangle, degrees
    char dem_list_file[LINE_BUFFER_SIZE] = "";  // SV_DEMLISTFILE: path of the DEM list
    char rect_file[LINE_BUFFER_SIZE] = "";      // SV_RECTFILE: path of the rectification file
    std::int32_t lower_elevation = 0;           // SV_LOWERELEVATION: leftmost palette colour
    std::int32_t upper_elevation = 0;           // SV_UPPERELEVATION: rightmost palette colour
    char color_operator[LINE_BUFFER_SIZE] = ""; // SV_COLOROPERATOR: blend's operator and biases
    int verbose_level = 0;                      // SV_VERBOSELEVEL: 0 quiet, 2 commented, else normal
    std::string config_path;                    // the value of SCENEJOBCONFPATH
};

// The ten integers of a rectification record, in file order: warp's
// reference points, output width and height.
struct RectParams {
    std::int32_t xUL = 0;
    std::int32_t yUL = 0;
    std::int32_t xUR = 0;
    std::int32_t yUR = 0;
    std::int32_t xLL = 0;
    std::int32_t yLL = 0;
    std::int32_t xLR = 0;
    std::int32_t yLR = 0;
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
};

// The three styles of the batch job.
enum JobStyle {
    STYLE_QUIET,     // verbose level 0
    STYLE_NORMAL,    // any level but 0 and 2
    STYLE_COMMENTED  // verbose level 2
};

// How reading one of the text files ended.
enum ReadResult {
    READ_FAILED = 0,    // the file cannot be opened, or holds nothing wanted (message printed)
    READ_DONE = 1,      // read, and what was wanted found
    READ_LONG_LINE = 2  // a line is over 511 characters (message printed)
};

// One text file being read line by line (lines.cpp).
struct TextLineReader {
    std::FILE* file;
    const char* path;  // for messages
    long number = 0;   // of the line read last, from 1
};

enum LineStatus {
    LINE_READ,
    LINE_END,      // the file holds no more lines
    LINE_TOO_LONG  // the message was printed
};

// The kinds of text that go into a batch line, each made safe in its own way
// (batch_text).
enum BatchField {
    FIELD_URL,             // between double quotes, handed to the downloader
    FIELD_FILE_NAME,       // a file name between double quotes of an echo line
    FIELD_COLOR_OPERATOR,  // words of blend's command line
    FIELD_RENDER_COMMAND   // words of the renderer's command line
};

// lines.cpp
LineStatus text_line_read(TextLineReader& reader, char (&line)[LINE_BUFFER_SIZE]);

// settings.cpp
void settings_defaults_set(JobSettings& settings);
ReadResult settings_load(JobSettings& settings);
ReadResult settings_read(std::FILE* file, const char* path, JobSettings& settings);
void settings_apply_line(JobSettings& settings, const char* line);
void settings_take_value(char* destination, const char* line, const char* key);

// lookup.cpp
ReadResult dem_list_find(const char* path, double longitude, double latitude, std::string& url);
int rect_line_scan(const char* line, double& latitude, RectParams& params);
ReadResult rect_params_find(const char* path, double latitude, RectParams& params);
ReadResult job_rect_params_find(const JobSettings& settings, double latitude, bool use_avg_latitude,
                         double avg_latitude, RectParams& params);

// job_script.cpp
JobStyle job_style(int verbose_level);
int url_format_check(const char* format);
std::string batch_percent_escape(const std::string& text);
int batch_text_is_safe(BatchField field, const std::string& text);
std::string batch_text(BatchField field, const std::string& text);
int batch_text_check(BatchField field, const std::string& text);
int texture_url_build(const JobSettings& settings, double ul_long, double ul_lat, std::string& url);
int url_safety_check(const std::string& url);
int render_command_check(const char* command);
int color_operator_check(const JobSettings& settings);
int dem_list_file_check(const JobSettings& settings);
void job_script_begin(std::FILE* script, const JobSettings& settings, const std::string& texture_url);
void job_script_finish(std::FILE* script, const JobSettings& settings, const std::string& dem_url,
                       const RectParams& params, const char* render_command);
std::string job_script_run_name();
int job_script_run();

int scenejob_main(int argc, char** argv);

#endif
