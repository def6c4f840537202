// region_query.cpp -- what the region command needs to know and do before
// and around its jobs, through the chain's own code: the settings as
// scenejob reads them, the DEM list and rectification records as scenejob
// looks them up, raster sizes from their headers, locks and copies.
//
//   region-query plan FILE LONG LAT COLUMNS ROWS DECIMALS
//                                     six lines of the settings FILE
//                                     (SV_IMAGEWIDTH, SV_DEMLISTFILE,
//                                     SV_RECTFILE, SV_LOWERELEVATION,
//                                     SV_UPPERELEVATION, SV_COLOROPERATOR),
//                                     the processors this process may run
//                                     on, then (exit LAYOUT unless
//                                     SV_IMAGEWIDTH is above 0) the columns'
//                                     longitudes and the rows' latitudes from
//                                     the corner LONG LAT with DECIMALS
//                                     decimals and trailing zeros dropped,
//                                     each row's rectification record
//                                     ("nWidth nHeight", or an empty line),
//                                     and for each corner, row by row, "1"
//                                     when the DEM list has its record, else
//                                     "0"
//   region-query size RASTER...       per raster "width height", or an empty
//                                     line when it is no readable raster
//   region-query prepare FD RESUME LOCK... -- LIST SETTINGS CONF LINES SOURCE TARGET...
//                                     what region does before its jobs, in
//                                     one go: the lock on the open file FD
//                                     (inherited) taken, exit HELD when
//                                     another holds it; with RESUME 1, exit
//                                     OTHER when LIST holds other lines than
//                                     standard input; for each LOCK "1" when
//                                     it exists and another process holds it
//                                     (or it cannot be locked), else "0",
//                                     exit BUSY when one is held; then
//                                     standard input into LIST (exit LIST
//                                     when it fails), SETTINGS and then a
//                                     newline and LINES into CONF (both for
//                                     their owner alone), and each SOURCE
//                                     into its TARGET (exit COPY when one
//                                     fails); each file is replaced only when
//                                     complete and is never readable by more
//                                     than its source is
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
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum RegionQueryExit {
    QUERY_OK = 0,
    QUERY_SETTINGS = 2,  // the settings file cannot be read, or holds a line over 511 characters
    QUERY_COPY = 3,      // a copy's source cannot be read or its target written
    QUERY_JOB = 4,       // a job's folder, copy, lock or log cannot be made
    QUERY_LAYOUT = 5,    // the settings' image width is not above 0: no corners
    QUERY_HELD = 6,      // another process holds the run's lock
    QUERY_LIST = 7,      // the list cannot be written
    QUERY_OTHER = 8,     // the list holds another region
    QUERY_BUSY = 9,      // a job holds a quadrangle's lock
    QUERY_NOT_RUN = 127, // a job's program cannot be run
    QUERY_USAGE = 10
};

int usage_print()
{
    std::fputs("Usage: region-query plan FILE LONG LAT COLUMNS ROWS DECIMALS\n"
               "   or: region-query size RASTER...\n"
               "   or: region-query prepare FD RESUME LOCK... -- LIST SETTINGS CONF LINES SOURCE TARGET...\n"
               "   or: region-query job FOLDER FILE LOCK BUSY LOG PROGRAM ARG...\n",
               stderr);
    return QUERY_USAGE;
}

// The settings as scenejob reads them; 0 (a message printed) when they
// cannot be read.
int settings_load(const char* path, JobSettings& settings)
{
    FilePtr file = file_open(path, "r");
    if (!file) {
        std::fprintf(stderr, "region-query: cannot read the settings file \"%s\"\n", path);
        return 0;
    }
    settings_defaults_set(settings);
    // A line too long to read is refused as scenejob refuses it (its
    // message printed): region then stops before anything runs.
    return settings_read(file.get(), path, settings) != READ_LONG_LINE;
}

void settings_lines_print(const JobSettings& settings)
{
    std::printf("%.17g\n%s\n%s\n%ld\n%ld\n%s\n", settings.image_width, settings.dem_list_file,
                settings.rect_file, static_cast<long>(settings.lower_elevation),
                static_cast<long>(settings.upper_elevation), settings.color_operator);
}

// A latitude's rectification record, "nWidth nHeight", or an empty line
// when it has none (after the lookup's own message on standard error).
void rect_line_print(const char* path, const char* latitude)
{
    RectParams params;
    if (rect_params_find(path, text_to_double(latitude), params) == READ_DONE) {
        std::printf("%ld %ld\n", static_cast<long>(params.nWidth), static_cast<long>(params.nHeight));
    } else {
        std::printf("\n");
    }
}

// Whether the DEM list serves a corner, as scenejob looks it up: "1" or "0"
// (its message for a corner it lacks on standard error).
void dem_line_print(const char* path, const char* longitude, const char* latitude)
{
    std::string url;
    const ReadResult found = dem_list_find(path, text_to_double(longitude), text_to_double(latitude), url);
    std::printf("%d\n", found == READ_DONE ? 1 : 0);
}

// The processors this process may run on, as nproc counts them.
int processors_count()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

// A corner's coordinate with decimals decimals, its trailing zeros and a
// bare point dropped, and "-0" as "0": the name region gives a quadrangle.
std::string corner_text(double value, int decimals)
{
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string corner = text;
    if (corner.find('.') != std::string::npos) {
        while (corner.back() == '0') corner.pop_back();
        if (corner.back() == '.') corner.pop_back();
    }
    if (corner == "-0") corner = "0";
    return corner;
}

// What region reads before it lays out the quadrangles, in one go: the
// settings, the processors, the corners and the lookups of each row and
// corner.  The lookups' messages are not printed: region names what is
// missing itself.
int plan_print(int count, char** args)
{
    if (count != 6) return usage_print();
    JobSettings settings;
    if (!settings_load(args[0], settings)) return QUERY_SETTINGS;
    settings_lines_print(settings);
    std::printf("%d\n", processors_count());
    const double step = settings.image_width;
    if (!(step > 0)) return QUERY_LAYOUT;
    const double longitude = text_to_double(args[1]);
    const double latitude = text_to_double(args[2]);
    const long columns = std::strtol(args[3], nullptr, 10);
    const long rows = std::strtol(args[4], nullptr, 10);
    const int decimals = static_cast<int>(std::clamp(std::strtol(args[5], nullptr, 10), 0L, 17L));
    std::vector<std::string> column_long, row_lat;
    for (long i = 0; i < columns; ++i) column_long.push_back(corner_text(longitude + i * step, decimals));
    for (long j = 0; j < rows; ++j) row_lat.push_back(corner_text(latitude - j * step, decimals));
    for (const std::string& text : column_long) std::printf("%s\n", text.c_str());
    for (const std::string& text : row_lat) std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        ::dup2(quiet, 2);
        ::close(quiet);
    }
    for (const std::string& text : row_lat) rect_line_print(settings.rect_file, text.c_str());
    for (const std::string& lat : row_lat) {
        for (const std::string& lon : column_long) dem_line_print(settings.dem_list_file, lon.c_str(), lat.c_str());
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

// A lock file that is missing is free; one that cannot be locked is
// counted as held, as a job could not take it either.  The number held.
int busy_print(int count, char** paths)
{
    int held = 0;
    for (int i = 0; i < count; ++i) {
        struct stat status;
        int busy = 0;
        if (::stat(paths[i], &status) == 0) {
            FileLock lock;
            busy = file_lock_take(paths[i], lock) == LOCK_TAKEN ? 0 : 1;
        }
        std::printf("%d\n", busy);
        held += busy;
    }
    return held;
}

// One copy, never readable by more than its source is.
int file_copy(const char* source, const char* target)
{
    FilePtr input = file_open(source, "rb");
    if (!input) {
        std::fprintf(stderr, "region-query: cannot read \"%s\"\n", source);
        return 0;
    }
    FilePtr output(nullptr, std::fclose);
    if (!output_open_copy(target, "wb", output, source)) return 0;
    const StreamCopy copied = stream_copy(input.get(), output.get());
    if (copied == STREAM_READ_FAILED) std::fprintf(stderr, "region-query: cannot read \"%s\"\n", source);
    return output_close(target, output, copied == STREAM_COPIED);
}

// The whole of a stream; 0 when it cannot be read.
int stream_read_all(std::FILE* stream, std::string& text)
{
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, got);
    return !std::ferror(stream);
}

// Whether the list an earlier run wrote names other quadrangles than
// list: an empty or missing one names none.  Trailing newlines aside.
bool list_differs(const char* path, std::string list)
{
    FilePtr file = file_open(path, "rb");
    std::string old;
    if (!file || !stream_read_all(file.get(), old) || old.empty()) return false;
    while (!old.empty() && old.back() == '\n') old.pop_back();
    while (!list.empty() && list.back() == '\n') list.pop_back();
    return old != list;
}

// Text into a file for its owner alone.
int text_write(const std::string& text, const char* target)
{
    FilePtr output(nullptr, std::fclose);
    if (!output_open_copy(target, "wb", output, "")) return 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), output.get()) == text.size();
    return output_close(target, output, written);
}

// What region does before its jobs, in one program: the run's lock on the
// descriptor region inherited to this process (held by that open file, it
// stays when this process ends, until region closes it), the checks that
// refuse the run, and the inputs of the quadrangles.
int prepare_run(int count, char** args)
{
    char** separator = std::find_if(args, args + count, [](const char* arg) { return std::strcmp(arg, "--") == 0; });
    const int locks = static_cast<int>(separator - args) - 2;
    const int rest = count - locks - 3;
    if (locks < 0 || rest < 4 || rest % 2 != 0) return usage_print();
    char* end = nullptr;
    const long fd = std::strtol(args[0], &end, 10);
    if (end == args[0] || *end != '\0' || fd < 0 || fd > 1 << 20) return usage_print();
    char** inputs = separator + 1;
    std::string list;
    if (!stream_read_all(stdin, list)) return QUERY_LIST;
    if (::flock(static_cast<int>(fd), LOCK_EX | LOCK_NB) != 0) return QUERY_HELD;
    if (std::strcmp(args[1], "1") == 0 && list_differs(inputs[0], list)) return QUERY_OTHER;
    if (busy_print(locks, args + 2) > 0) return QUERY_BUSY;
    if (!text_write(list, inputs[0])) return QUERY_LIST;
    // The settings and the lines after them, for their owner alone.
    std::string conf;
    FilePtr settings = file_open(inputs[1], "rb");
    if (!settings || !stream_read_all(settings.get(), conf)) {
        std::fprintf(stderr, "region-query: cannot read \"%s\"\n", inputs[1]);
        return QUERY_COPY;
    }
    if (!text_write(conf + "\n" + inputs[3], inputs[2])) return QUERY_COPY;
    for (int i = 4; i < rest; i += 2) {
        if (!file_copy(inputs[i], inputs[i + 1])) return QUERY_COPY;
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
    if (std::strcmp(argv[1], "size") == 0) return size_print(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "plan") == 0) return plan_print(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "prepare") == 0) return prepare_run(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "job") == 0) return job_run(argc - 2, argv + 2);
    return usage_print();
}
