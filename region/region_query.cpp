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
//
// Everything region's shell code would otherwise parse itself comes from
// here, so region and scenejob cannot read a file differently; the locks
// and copies are here so that region starts one program for all of them.
#include "platform.h"
#include "raster.h"
#include "scenejob.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

enum RegionQueryExit {
    QUERY_OK = 0,
    QUERY_SETTINGS = 2,  // the settings file cannot be read, or holds a line over 511 characters
    QUERY_COPY = 3,      // a copy's source cannot be read or its target written
    QUERY_USAGE = 10
};

int usage_print()
{
    std::fputs("Usage: region-query settings FILE\n"
               "   or: region-query rect FILE LATITUDE...\n"
               "   or: region-query size RASTER...\n"
               "   or: region-query dem FILE LONG LAT...\n"
               "   or: region-query busy LOCK...\n"
               "   or: region-query copy SOURCE TARGET...\n",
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
    return usage_print();
}
