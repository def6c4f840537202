// Fuzzes the image stitcher's header and row path: the input is split into
// two rasters, joined in the direction its first byte picks, and the output
// must then hold the header and every row at full length.  Joins that
// legally write more than OUTPUT_LIMIT bytes (a short file that claims a
// huge picture is filled with zeros) are passed over here.
#include "fuzz_input.h"
#include "raster.h"
#include "stitch.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

constexpr std::int64_t OUTPUT_LIMIT = 1 << 20;

std::int64_t file_bytes(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// The output size of a join, or -1 when a header is missing.
std::int64_t joined_bytes(const std::uint8_t* first, std::size_t first_size, const std::uint8_t* second,
                          std::size_t second_size, bool vertical)
{
    if (first_size < TGA_HEADER_SIZE || second_size < TGA_HEADER_SIZE) return -1;
    TGAFILEHEADER h1;
    TGAFILEHEADER h2;
    tga_header_decode(first, h1);
    tga_header_decode(second, h2);
    const std::int64_t w1 = h1.width, w2 = h2.width, r1 = h1.height, r2 = h2.height;
    if (vertical) return TGA_HEADER_SIZE + w1 * TGA_BYTES_PER_PIXEL * (r1 + r2);
    return TGA_HEADER_SIZE + (w1 + w2) * TGA_BYTES_PER_PIXEL * r1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) return 0;
    const std::uint8_t control = data[0];
    const bool vertical = control & 1;
    const FuzzPieces pieces = fuzz_split(data + 1, size - 1, 2);

    const std::int64_t expected =
        joined_bytes(pieces.first, pieces.first_size, pieces.second, pieces.second_size, vertical);
    if (expected > OUTPUT_LIMIT) return 0;

    const std::string path1 = fuzz_input_file_tagged("stitch-1", pieces.first, pieces.first_size);
    const std::string path2 = fuzz_input_file_tagged("stitch-2", pieces.second, pieces.second_size);
    const std::string output = fuzz_scratch_path("stitch-out");
    std::remove(output.c_str());
    const char* direction = vertical ? ((control & 2) ? "V" : "v") : ((control & 2) ? "H" : "h");
    const int code = fuzz_main_run(stitch_main, {"stitch", path1, path2, direction, output});
    if (code == STITCH_OK && file_bytes(output) != expected) __builtin_trap();
    return 0;
}
