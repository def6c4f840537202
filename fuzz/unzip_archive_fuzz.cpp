// Fuzzes the job's unzip: any bytes as the zipped DEM, written out with
// the job's "unzip -p"; every way out is one of unzip's exit codes.
#include "fuzz_input.h"
#include "unzip.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The members' bytes go to a scratch file, not to the console.
    static const bool quiet = std::freopen(fuzz_scratch_path("unzip-out").c_str(), "wb", stdout) != nullptr;
    if (!quiet) std::abort();
    const std::string& archive = fuzz_input_file(data, size);
    const int code = fuzz_main_run(unzip_main, {"unzip", "-p", archive});
    std::rewind(stdout);
    switch (code) {
    case UNZIP_OK:
    case UNZIP_ARCHIVE:
    case UNZIP_MEMBER:
    case UNZIP_MEMORY:
        return 0;
    default:
        fuzz_fail("an exit code unzip does not give for an archive that exists");
    }
}
