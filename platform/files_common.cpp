// files_common.cpp -- file operations that read the same on every platform.
#include "platform.h"

#include <filesystem>
#include <system_error>

int file_read_at(std::FILE* file, std::int64_t offset, void* buffer, std::size_t size)
{
    return file_read_up_to(file, offset, buffer, size) == size ? 1 : 0;
}

// Two names of one file: opening an output under the name of an input
// would empty the input before it is read.
int file_same(const char* a, const char* b)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path a_name = file_resolve_name(a);
    const fs::path b_name = file_resolve_name(b);
    if (!fs::is_regular_file(a_name, error)) return 0;
    const bool same = fs::equivalent(a_name, b_name, error);
    return !error && same ? 1 : 0;
}

// A pipe hands its bytes out once and forward only, and has no size.
int input_regular_check(const char* path)
{
    if (!file_is_pipe(path)) return 1;
    std::fprintf(stderr, "Cannot read input file \"%s\": it is not a regular file.\n", path);
    return 0;
}
