// Fuzzes the GIF converter: any bytes as the GIF file, converted to a TGA
// raster, which must then be a loadable raster of the size its header says.
#include "fuzz_input.h"
#include "raster.h"
#include "unpal.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& input = fuzz_input_file(data, size);
    const std::string output = fuzz_scratch_path("unpal-out");
    std::remove(output.c_str());
    const int code = fuzz_main_run(unpal_main, {"unpal", input, output});
    struct stat info;
    const bool written = ::stat(output.c_str(), &info) == 0;
    if (code != UNPAL_OK) {
        if (written) __builtin_trap();  // a failed conversion leaves no output
        return 0;
    }
    TGAFILEHEADER header;
    if (!written || !raster_read_header(output.c_str(), header)) __builtin_trap();
    const long long expected = TGA_HEADER_SIZE + 3LL * header.width * header.height;
    if (info.st_size != expected || header.width == 0 || header.height == 0) __builtin_trap();
    return 0;
}
