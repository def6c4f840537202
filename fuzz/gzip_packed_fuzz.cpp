// Fuzzes the job's gzip: any bytes as the packed DEM "elevation.gz",
// unpacked with the job's "gzip -dq".  An error leaves the packed file and
// no output; a success (or a warning about trailing bytes) leaves the
// output and no packed file.
#include "fuzz_input.h"
#include "gzip.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string packed = fuzz_input_file_tagged("elevation.gz", data, size);
    const std::string output = fuzz_scratch_path("elevation");
    std::remove(output.c_str());
    const int code = fuzz_main_run(gzip_main, {"gzip", "-dq", packed});
    struct stat info;
    const bool packed_left = ::stat(packed.c_str(), &info) == 0;
    const bool written = ::stat(output.c_str(), &info) == 0;
    if (code == GZIP_ERROR) {
        if (written) fuzz_fail("a failed unpacking left an output");
        if (!packed_left) fuzz_fail("a failed unpacking removed the packed file");
    } else if (code == GZIP_OK || code == GZIP_WARNING) {
        if (!written || packed_left) fuzz_fail("an unpacking did not replace the packed file by its output");
    } else {
        fuzz_fail("an exit code gzip does not have");
    }
    return 0;
}
