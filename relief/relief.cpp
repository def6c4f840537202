// relief.cpp -- converts a USGS ASCII DEM into an elevation raster and, with
// its switch, has warp pull the corners of the data area onto the raster's.
//
// The whole input is read before the output is opened, so a failed run
// writes nothing and the same path may be input and output.
#include "relief.h"

#include <cstring>
#include <string>

namespace {

// The forms of the rectification switch, compared exactly.
const char* const SWITCH_FORMS[] = {"-r", "/r", "-R", "/R"};
// The rectifier started on the written raster.
const char* const RECTIFIER_PROGRAM = "warp.exe";
// Stream buffer of the output: the rows leave in a few large writes.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 17;

void usage_print()
{
    std::fprintf(stderr,
                 "Version 4.0\n"
                 "Copyright (C) the authors of the scenery tool chain.\n"
                 "Free software, provided as is and without any warranty.\n"
                 "\nTo convert a USGS DEM file into a Solvane elevation file.\n"
                 "\nUsage: relief inputfile outputfile [/r]\n"
                 "\nparameters:\n"
                 "     inputfile: name of input file (DEM)\n"
                 "    outputfile: name of output file (TGA)\n"
                 " /r (optional): assume input file UTM;\n"
                 "                convert to geographic coordinates\n\n");
}

// The arguments are two paths and an optional switch; sets rectify when the
// switch is given.
int arguments_check(int argc, char** argv, bool& rectify)
{
    if (argc != 3 && argc != 4) {
        usage_print();
        return 0;
    }
    rectify = argc == 4;
    if (rectify && !relief_switch_given(argv[3])) {
        usage_print();
        return 0;
    }
    return 1;
}

// Opens the output, only now that the input has been read, with buffer as
// its stream buffer (made first, so that nothing can fail between the open
// and the write but the write itself).
int output_open_buffered(const char* path, FilePtr& file, std::vector<char>& buffer)
{
    buffer.resize(OUTPUT_BUFFER_SIZE);
    if (!output_open(path, "wb", file)) return 0;
    std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
    return 1;
}

// Builds the grid of the input.  Memory that runs out anywhere in the
// reading, on the worker threads too (whose failures come back here once
// every thread is joined), ends it as the build's own memory failures do.
int grid_build(const char* input_path, RasterImage& raster, CornerPoints& corners)
{
    try {
        return elevation_grid_build({input_path}, raster, corners);
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "Cannot allocate memory to read \"%s\".\n", input_path);
        return 0;
    }
}

// Writes the raster and closes the output.
int output_write(const char* path, FilePtr& file, const RasterImage& raster)
{
    return output_close(path, file, raster_write(raster, file.get()));
}

}  // namespace

int relief_switch_given(const char* text)
{
    for (const char* form : SWITCH_FORMS) {
        if (std::strcmp(text, form) == 0) return 1;
    }
    return 0;
}

// warp's arguments: the raster twice (input and output), the four corners
// and the raster's size.
std::vector<std::string> rectifier_arguments(const char* output_path, const RasterImage& raster,
                                             const CornerPoints& corners)
{
    return {output_path,
            output_path,
            std::to_string(corners.xUL),
            std::to_string(corners.yUL),
            std::to_string(corners.xUR),
            std::to_string(corners.yUR),
            std::to_string(corners.xLL),
            std::to_string(corners.yLL),
            std::to_string(corners.xLR),
            std::to_string(corners.yLR),
            std::to_string(raster.header.width),
            std::to_string(raster.header.height)};
}

// Starts warp on the written raster and waits for it: 0 when warp ran and
// ended with a failure (it has said why; the raster stands as relief wrote
// it), else 1.  A warp that finds no definite solution ends with 0 and
// leaves the raster as it is; one that cannot be started is not reported.
// Standard output is flushed first, so relief's lines come before warp's on
// a shared console.
int start_rectifier(const char* output_path, const RasterImage& raster, const CornerPoints& corners)
{
    std::fflush(stdout);
    const RunResult run = program_run(RECTIFIER_PROGRAM, rectifier_arguments(output_path, raster, corners));
    if (run.status != RUN_EXITED || run.exit_code == 0) return 1;
    std::fprintf(stderr, "Cannot rectify \"%s\": warp ended with exit code %d.\n", output_path,
                 run.exit_code);
    return 0;
}

int relief_main(int argc, char** argv)
{
    std::printf("\nSolvane's RELIEF\n");
    bool rectify = false;
    if (!arguments_check(argc, argv, rectify)) return RELIEF_USAGE;
    const char* input_path = argv[1];
    const char* output_path = argv[2];

    // The raster's header and pixels go with it on every way out.
    RasterImage raster{};
    CornerPoints corners{};
    std::vector<char> output_buffer;
    FilePtr output(nullptr, std::fclose);
    // The DEM is read twice, its header first and then its profiles.
    if (!input_regular_check(input_path)) return RELIEF_GRID_FAILED;
    if (!grid_build(input_path, raster, corners)) return RELIEF_GRID_FAILED;
    if (!output_open_buffered(output_path, output, output_buffer)) return RELIEF_OUTPUT_OPEN;
    if (!output_write(output_path, output, raster)) return RELIEF_OUTPUT_WRITE;
    if (rectify && !start_rectifier(output_path, raster, corners)) return RELIEF_RECTIFY_FAILED;
    return RELIEF_OK;
}
