// scenejob.cpp -- builds one scenery: writes the batch job and runs it.
//
// The driver reads the settings, creates "SCENEJOB.BAT", writes the texture
// fetch step, looks the quadrangle up in the DEM list and the rectification
// file, writes the rest of the job and runs it.  The batch file is created
// before the lookups, so a failed lookup leaves it holding the texture fetch
// step only, closed and not run.
//
// One job runs in a folder at a time: scenejob holds a lock on the batch
// file from before it writes the file until the job has ended, and a second
// scenejob in the folder is refused at once.  Before the job runs, the
// intermediate files an earlier run that failed may have left are removed,
// so that each run starts clean.
#include "scenejob.h"

#include "platform.h"

#include <cstdlib>

namespace {

const char* const RENDER_COMMAND_VARIABLE = "SCENEJOBCOMMAND";

// The files the job passes between its steps and deletes when it succeeds;
// a failed run may leave them, and gzip would refuse to replace one.
const char* const INTERMEDIATE_FILES[] = {"elevation.gz", "elevation.zip", "elevation",
                                           "txt.tga",      "color.tga",     "texture.gif"};

// With exactly this many parameters the third is ULavglat.
constexpr int AVG_LATITUDE_ARGC = 4;
constexpr int MIN_ARGC = 3;

void usage_print()
{
    std::fprintf(stderr,
                 "Version 5.0\n"
                 "Copyright (C) the authors of the scenery tool chain.\n"
                 "Free software, provided as is and without any warranty.\n"
                 "\nTo retrieve the files for a landscape visualization.\n\n"
                 "Usage: scenejob_30meter ULlong ULlat [ULavglat]\n"
                 "       (for 7.5 minute quadrangles)\n\n"
                 "   or: scenejob_3arcsecond ULlong ULlat [ULavglat]\n"
                 "       (for 1 degree quadrangles of all of the US)\n\n"
                 "parameters:\n"
                 "              ULlong: upper left corner longitude (west negative)\n"
                 "               ULlat: upper left corner latitude\n"
                 " ULavglat (optional): latitude to base the rectification upon\n\n"
                 "To let Solvane render automatically, use the following command\n"
                 "before calling SCENEJOB:\n\n"
                 "SET SCENEJOBCOMMAND=final\n\n");
}

// job_script_create -- creates "SCENEJOB.BAT" in the current folder,
// replacing any file of that name.  It is written in place, not through a
// temporary file: a job whose lookup fails keeps the steps written so far.
int job_script_create(FilePtr& script)
{
    script = file_open(JOB_SCRIPT_NAME, "w");
    if (script) return 1;
    std::fprintf(stderr, OUTPUT_OPEN_MESSAGE, JOB_SCRIPT_NAME);
    return 0;
}

// job_folder_lock -- takes the folder's lock, which the batch file itself
// carries: 0 after the message when another run holds it or the file
// cannot be opened; busy tells which.
int job_folder_lock(FileLock& lock, bool& busy)
{
    const std::string name = file_resolve_name(JOB_SCRIPT_NAME);
    LockStatus status = file_lock_take(name, lock);
    busy = status == LOCK_BUSY;
    if (status == LOCK_TAKEN) return 1;
    if (busy) {
        std::fprintf(stderr, "Another scenejob is running its job in this folder: \"%s\" is in use.\n",
                     JOB_SCRIPT_NAME);
    } else {
        std::fprintf(stderr, OUTPUT_OPEN_MESSAGE, JOB_SCRIPT_NAME);
    }
    return 0;
}

// intermediate_files_remove -- removes what a failed run may have left.
void intermediate_files_remove()
{
    for (const char* name : INTERMEDIATE_FILES) file_remove(name);
}

// The exit code of a failed read: its own for a line over 511 characters.
int read_failure_exit(ReadResult result, ScenejobExit failure)
{
    return result == READ_LONG_LINE ? SCENEJOB_LONG_LINE : failure;
}

// job_script_close -- closes the batch file: 0 when a write or the close
// failed.
int job_script_close(FilePtr& script)
{
    return output_close(JOB_SCRIPT_NAME, script);
}

}  // namespace

// scenejob_main -- scenejob ULlong ULlat [ULavglat].
int scenejob_main(int argc, char** argv)
{
    std::printf("\nSolvane's SCENEJOB\n");
    if (argc < MIN_ARGC) {
        usage_print();
        return SCENEJOB_USAGE;
    }

    JobSettings settings;
    settings_defaults_set(settings);
    ReadResult loaded = settings_load(settings);
    if (loaded != READ_DONE) return read_failure_exit(loaded, SCENEJOB_NO_SETTINGS);

    // Held until the job has ended, on every way out.
    FileLock lock;
    bool busy = false;
    if (!job_folder_lock(lock, busy)) return busy ? SCENEJOB_BUSY : SCENEJOB_NO_SCRIPT;
    FilePtr script(nullptr, std::fclose);
    if (!job_script_create(script)) return SCENEJOB_NO_SCRIPT;

    double ul_long = text_to_double(argv[1]);
    double ul_lat = text_to_double(argv[2]);
    bool use_avg_latitude = argc == AVG_LATITUDE_ARGC;
    double ul_avg_lat = use_avg_latitude ? text_to_double(argv[3]) : 0.0;

    // On every failure below the batch file is closed as it goes out of
    // scope, holding what was written before, and not run.
    std::string texture_url;
    if (!texture_url_build(settings, ul_long, ul_lat, texture_url)) return SCENEJOB_BAD_URL_FORMAT;
    if (!url_safety_check(texture_url)) return SCENEJOB_UNSAFE_URL;
    job_script_begin(script.get(), settings, texture_url);

    std::string dem_url;
    ReadResult found = dem_list_find(settings.dem_list_file, ul_long, ul_lat, dem_url);
    if (found != READ_DONE) return read_failure_exit(found, SCENEJOB_LOOKUP_FAILED);
    if (!url_safety_check(dem_url)) return SCENEJOB_UNSAFE_URL;
    RectParams params;
    found = job_rect_params_find(settings, ul_lat, use_avg_latitude, ul_avg_lat, params);
    if (found != READ_DONE) return read_failure_exit(found, SCENEJOB_LOOKUP_FAILED);
    const char* render_command = std::getenv(RENDER_COMMAND_VARIABLE);
    if (!render_command_check(render_command)) return SCENEJOB_UNSAFE_COMMAND;
    if (!color_operator_check(settings)) return SCENEJOB_UNSAFE_OPERATOR;
    if (!dem_list_file_check(settings)) return SCENEJOB_UNSAFE_FILE_NAME;

    job_script_finish(script.get(), settings, dem_url, params, render_command);
    if (!job_script_close(script)) return SCENEJOB_WRITE_FAILED;
    intermediate_files_remove();
    // The job runs the chain's programs by name: those installed beside
    // scenejob come first, whatever PATH holds.
    program_path_prepend(program_own_folder());
    if (!job_script_run()) return SCENEJOB_RUN_FAILED;
    return SCENEJOB_OK;
}
