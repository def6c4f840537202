// region_query.cpp -- what the region command needs to know, read by the
// chain's own code: the settings as scenejob reads them, the rectification
// records as scenejob looks them up, and raster sizes from their headers.
//
//   region-query settings FILE        six lines: SV_IMAGEWIDTH, SV_DEMLISTFILE,
//                                     SV_RECTFILE, SV_LOWERELEVATION,
//                                     SV_UPPERELEVATION, SV_COLOROPERATOR
//   region-query rect FILE LATITUDE...  per latitude "nWidth nHeight", or an
//                                     empty line when it has no record
//   region-query size RASTER...       per raster "width height", or an empty
//                                     line when it is no readable raster
//   region-query dem FILE LONG LAT...  per corner "1" when the DEM list has
//                                     its record, else "0"
//   region-query busy LOCK...         per lock file "1" when it exists and
//                                     another process holds it (or it cannot
//                                     be locked), else "0"
//   region-query copy SOURCE TARGET...  each SOURCE ("-": standard input)
//                                     into its TARGET, which is replaced only
//                                     when complete and is never readable by
//                                     more than SOURCE is; exit 3 and the
//                                     output's message when one fails
//   region-query job FOLDER FILE LOCK BUSY LOG PROGRAM ARG...
//                                     one quadrangle's job: FOLDER made (its
//                                     parent must exist), FILE copied into
//                                     it, then in FOLDER the lock file LOCK
//                                     taken (held: exit BUSY), standard
//                                     output and error into LOG, and
//                                     PROGRAM ARG... run in the place of
//                                     region-query, in a session of its own
//
// Everything region's shell code would otherwise parse itself comes from
// here, so region and scenejob cannot read a file differently; the locks
// and copies are here so that region starts one program for all of them,
// and a job is started by one program instead of a chain of shell tools.
#include "platform.h"
#include "raster.h"
#include "scenejob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum RegionQueryExit {
    QUERY_OK = 0,
    QUERY_SETTINGS = 2,  // the settings file cannot be read, or holds a line over 511 characters
    QUERY_COPY = 3,      // a copy's source cannot be read or its target written
    QUERY_JOB = 4,       // a job's folder, copy, lock or log cannot be made
    QUERY_NOT_RUN = 127, // a job's program cannot be run
    QUERY_USAGE = 10
};

int usage_print()
{
    std::fputs("Usage: region-query settings FILE\n"
               "   or: region-query rect FILE LATITUDE...\n"
               "   or: region-query size RASTER...\n"
               "   or: region-query dem FILE LONG LAT...\n"
               "   or: region-query busy LOCK...\n"
               "   or: region-query copy SOURCE TARGET...\n"
               "   or: region-query job FOLDER FILE LOCK BUSY LOG PROGRAM ARG...\n",
               stderr);
    return QUERY_USAGE;
}

int settings_print(const char* path)
{
    FilePtr file = file_open(path, "r");
    if (!file) {
        std::fprintf(stderr, "region-query: cannot read the settings file \"%s\"\n", path);
        return QUERY_SETTINGS;
    }
    JobSettings settings;
    settings_defaults_set(settings);
    // A line too long to read is refused as scenejob refuses it (its
    // message printed): region then stops before anything runs.
    if (settings_read(file.get(), path, settings) == READ_LONG_LINE) return QUERY_SETTINGS;
    std::printf("%.17g\n%s\n%s\n%ld\n%ld\n%s\n", settings.image_width, settings.dem_list_file,
                settings.rect_file, static_cast<long>(settings.lower_elevation),
                static_cast<long>(settings.upper_elevation), settings.color_operator);
    return QUERY_OK;
}

// A missing record is an empty line (after the lookup's own message on
// standard error).
int rect_print(const char* path, int count, char** latitudes)
{
    for (int i = 0; i < count; ++i) {
        RectParams params;
        if (rect_params_find(path, text_to_double(latitudes[i]), params) == READ_DONE) {
            std::printf("%ld %ld\n", static_cast<long>(params.nWidth), static_cast<long>(params.nHeight));
        } else {
            std::printf("\n");
        }
    }
    return QUERY_OK;
}

int size_print(int count, char** paths)
{
    for (int i = 0; i < count; ++i) {
        TGAFILEHEADER header;
        if (raster_read_header(paths[i], header)) {
            std::printf("%u %u\n", static_cast<unsigned>(header.width), static_cast<unsigned>(header.height));
        } else {
            std::printf("\n");
        }
    }
    return QUERY_OK;
}

// Whether the DEM list serves each corner, as scenejob looks it up (its
// message for a corner it lacks on standard error).
int dem_print(const char* path, int count, char** corners)
{
    if (count % 2 != 0) return usage_print();
    for (int i = 0; i + 1 < count; i += 2) {
        std::string url;
        const ReadResult found = dem_list_find(path, text_to_double(corners[i]), text_to_double(corners[i + 1]), url);
        std::printf("%d\n", found == READ_DONE ? 1 : 0);
    }
    return QUERY_OK;
}

// A lock file that is missing is free; one that cannot be locked is
// counted as held, as a job could not take it either.
int busy_print(int count, char** paths)
{
    for (int i = 0; i < count; ++i) {
        struct stat status;
        int busy = 0;
        if (::stat(paths[i], &status) == 0) {
            FileLock lock;
            busy = file_lock_take(paths[i], lock) == LOCK_TAKEN ? 0 : 1;
        }
        std::printf("%d\n", busy);
    }
    return QUERY_OK;
}

// One copy; standard input's copy is for its owner alone.
int file_copy(const char* source, const char* target)
{
    const bool from_input = std::strcmp(source, "-") == 0;
    FilePtr input(nullptr, std::fclose);
    if (!from_input) {
        input = file_open(source, "rb");
        if (!input) {
            std::fprintf(stderr, "region-query: cannot read \"%s\"\n", source);
            return 0;
        }
    }
    std::FILE* in = from_input ? stdin : input.get();
    FilePtr output(nullptr, std::fclose);
    if (!output_open_copy(target, "wb", output, from_input ? "" : source)) return 0;
    const StreamCopy copied = stream_copy(in, output.get());
    if (copied == STREAM_READ_FAILED) std::fprintf(stderr, "region-query: cannot read \"%s\"\n", source);
    return output_close(target, output, copied == STREAM_COPIED);
}

int copy_run(int count, char** paths)
{
    if (count == 0 || count % 2 != 0) return usage_print();
    for (int i = 0; i < count; i += 2) {
        if (!file_copy(paths[i], paths[i + 1])) return QUERY_COPY;
    }
    return QUERY_OK;
}

// One quadrangle's job, as a shell would run "mkdir FOLDER && cp FILE
// FOLDER/ && cd FOLDER && exec setsid flock -n -E BUSY LOCK PROGRAM ARG...
// > LOG 2>&1", but in one process: the lock is taken before the log is
// opened, so that a job still running in the folder keeps its log whole.
// The lock's descriptor is inherited by PROGRAM and everything it starts,
// which hold the lock until the last of them has ended.
int job_run(int count, char** args)
{
    if (count < 6) return usage_print();
    const char* folder = args[0];
    const char* file = args[1];
    const char* lock_path = args[2];
    const char* log_path = args[4];
    char* end = nullptr;
    const long busy = std::strtol(args[3], &end, 10);
    if (end == args[3] || *end != '\0' || busy < 1 || busy > 255) return usage_print();
    char** program = args + 5;
    // A session and process group of its own, whose id is this process's:
    // a stop sent to the group reaches every program of the job.
    ::setsid();
    if (::mkdir(folder, 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "region-query: cannot make the folder \"%s\": %s\n", folder, std::strerror(errno));
        return QUERY_JOB;
    }
    const char* base = std::strrchr(file, '/');
    const std::string copy = std::string(folder) + "/" + (base ? base + 1 : file);
    if (!file_copy(file, copy.c_str())) return QUERY_JOB;
    if (::chdir(folder) != 0) {
        std::fprintf(stderr, "region-query: cannot enter the folder \"%s\": %s\n", folder, std::strerror(errno));
        return QUERY_JOB;
    }
    FileLock lock;
    const LockStatus locked = file_lock_take(lock_path, lock);
    const int lock_error = errno;
    if (locked == LOCK_BUSY) return static_cast<int>(busy);
    const int log = ::open(log_path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (log < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) {
        std::fprintf(stderr, "region-query: cannot write \"%s/%s\": %s\n", folder, log_path, std::strerror(errno));
        return QUERY_JOB;
    }
    ::close(log);
    if (locked != LOCK_TAKEN) {
        std::fprintf(stderr, "region-query: cannot lock \"%s\": %s\n", lock_path, std::strerror(lock_error));
        return QUERY_JOB;
    }
    ::execv(program[0], program);
    std::fprintf(stderr, "region-query: cannot run \"%s\": %s\n", program[0], std::strerror(errno));
    return QUERY_NOT_RUN;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage_print();
    if (std::strcmp(argv[1], "settings") == 0 && argc == 3) return settings_print(argv[2]);
    if (std::strcmp(argv[1], "rect") == 0) return rect_print(argv[2], argc - 3, argv + 3);
    if (std::strcmp(argv[1], "size") == 0) return size_print(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "dem") == 0) return dem_print(argv[2], argc - 3, argv + 3);
    if (std::strcmp(argv[1], "busy") == 0) return busy_print(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "copy") == 0) return copy_run(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "job") == 0) return job_run(argc - 2, argv + 2);
    return usage_print();
}
