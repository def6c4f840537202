// fuzz_input.cpp -- scratch files of one fuzzing process.
#include "fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace {

// The folder of the scratch files: memory-backed where there is one.
const std::filesystem::path& scratch_folder()
{
    static const std::filesystem::path folder = std::filesystem::exists("/dev/shm")
                                                    ? std::filesystem::path("/dev/shm")
                                                    : std::filesystem::temp_directory_path();
    return folder;
}

void bytes_write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        if (size > 0) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

}  // namespace

std::string fuzz_scratch_path(const char* tag)
{
    return (scratch_folder() / ("chain-fuzz-" + std::to_string(::getpid()) + "-" + tag)).string();
}

const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size)
{
    static const std::string path =
        (scratch_folder() / ("chain-fuzz-" + std::to_string(::getpid()))).string();
    bytes_write(path, data, size);
    return path;
}

std::string fuzz_input_file_tagged(const char* tag, const std::uint8_t* data, std::size_t size)
{
    std::string path = fuzz_scratch_path(tag);
    bytes_write(path, data, size);
    return path;
}
