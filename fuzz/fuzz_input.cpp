// fuzz_input.cpp -- one scratch file per fuzzing process.
#include "fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = [] {
        std::filesystem::path folder = std::filesystem::exists("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
        return (folder / ("chain-fuzz-" + std::to_string(::getpid()))).string();
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}
