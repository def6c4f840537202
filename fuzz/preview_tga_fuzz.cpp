// Fuzzes preview's raster reader: any bytes as the elevation raster (and the
// same bytes as the texture), drawn into a small picture.  A run either
// writes the picture or ends with a failure and leaves none.
#include "fuzz_input.h"
#include "preview.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& input = fuzz_input_file(data, size);
    const std::string output = fuzz_scratch_path("preview-out.png");
    std::remove(output.c_str());
    const int code = fuzz_main_run(preview_main, {"preview", "--width", "16", input, input, output});
    struct stat info;
    const bool written = ::stat(output.c_str(), &info) == 0;
    if ((code == PREVIEW_OK) != written) __builtin_trap();
    if (code != PREVIEW_OK && code != PREVIEW_ELEVATION_READ && code != PREVIEW_TEXTURE_READ &&
        code != PREVIEW_TOO_LARGE) {
        __builtin_trap();
    }
    return 0;
}
