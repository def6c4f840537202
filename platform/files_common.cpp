// files_common.cpp -- file operations that read the same on every platform.
#include "platform.h"
#include "files_os.h"

#include <cerrno>
#include <vector>

namespace {

// The bytes stream_copy moves at a time.
constexpr std::size_t STREAM_COPY_BLOCK = 1 << 20;

}  // namespace


int file_read_at(std::FILE* file, std::int64_t offset, void* buffer, std::size_t size)
{
    return file_read_up_to(file, offset, buffer, size) == size ? 1 : 0;
}

// The exclusive creation of both platforms reports a name in use as EEXIST.
int file_name_taken()
{
    return errno == EEXIST ? 1 : 0;
}

StreamCopy stream_copy(std::FILE* from, std::FILE* to)
{
    std::vector<char> block(STREAM_COPY_BLOCK);
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), from)) > 0) {
        if (std::fwrite(block.data(), 1, got, to) != got) return STREAM_WRITE_FAILED;
    }
    return std::ferror(from) ? STREAM_READ_FAILED : STREAM_COPIED;
}

void input_read_error_print(const char* path)
{
    std::fprintf(stderr, "Cannot read input file \"%s\".\n", path);
}

// A pipe hands its bytes out once and forward only, and has no size.
int input_regular_check(const char* path)
{
    if (!file_is_pipe(path)) return 1;
    std::fprintf(stderr, "Cannot read input file \"%s\": it is not a regular file.\n", path);
    return 0;
}
