// fuzz_input.cpp -- scratch files of one fuzzing process.
#include "fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// The name every scratch file of this process begins with.
std::string scratch_prefix()
{
    // The process number keeps fuzzers running side by side from overwriting each other's files.
    return "chain-fuzz-" + std::to_string(::getpid());
}

std::filesystem::path scratch_location()
{
    return std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
}

// Removes this process's scratch files when the fuzzer ends, so that runs
// of many processes leave nothing behind.
void scratch_remove()
{
    // With an error code, a failed opening or removal is reported here instead of thrown; an
    // exception leaving an exit handler would end in std::terminate.
    std::error_code error;
    const std::string prefix = scratch_prefix();
    for (const auto& entry : std::filesystem::directory_iterator(scratch_location(), error)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            std::filesystem::remove(entry.path(), error);
    }
}

// The folder of the scratch files: memory-backed where there is one.
const std::filesystem::path& scratch_folder()
{
    static const std::filesystem::path folder = [] {
        // Registered once, while folder is still being initialised. Exit work runs in reverse
        // order, so folder is destroyed before scratch_remove runs, which is why that function
        // calls scratch_location and not scratch_folder.
        std::atexit(scratch_remove);
        return scratch_location();
    }();
    return folder;
}

void bytes_write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    // Mode "wb" empties the file first, so a short input keeps no tail of a longer one before it.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        if (size > 0) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

}  // namespace

std::string fuzz_scratch_path(const char* tag)
{
    return (scratch_folder() / (scratch_prefix() + "-" + tag)).string();
}

const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size)
{
    // The path is the same on every call, so each input replaces the last one; the returned
    // reference stays valid until the process exits.
    static const std::string path = (scratch_folder() / scratch_prefix()).string();
    bytes_write(path, data, size);
    return path;
}

std::string fuzz_input_file_tagged(const char* tag, const std::uint8_t* data, std::size_t size)
{
    std::string path = fuzz_scratch_path(tag);
    bytes_write(path, data, size);
    return path;
}

std::int32_t fuzz_int32(const std::uint8_t* bytes)
{
    // The top byte is shifted as unsigned, since a set high bit would not fit an int. Four bytes
    // of 0xFF give -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | (bytes[1] << 8) | (bytes[2] << 16) |
                                     (static_cast<std::uint32_t>(bytes[3]) << 24));
}

FuzzPieces fuzz_split(const std::uint8_t* data, std::size_t size, int length_bytes)
{
    std::size_t length = 0;
    // Goes from the last length byte down, so 01 02 00 gives 513. With 10 bytes in all, that is
    // cut to the 7 remaining and the second piece is empty.
    for (int k = length_bytes - 1; k >= 0; --k) length = (length << 8) | data[k];
    const std::size_t rest = size - static_cast<std::size_t>(length_bytes);
    if (length > rest) length = rest;
    const std::uint8_t* first = data + length_bytes;
    // Both pieces point into data, so they last no longer than it does.
    return {first, length, first + length, rest - length};
}

int fuzz_main_run(int (*entry)(int, char**), std::vector<std::string> args)
{
    std::vector<char*> argv;
    // Must be a reference: argv points into the strings of args itself, which the entry function
    // may modify.
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return entry(static_cast<int>(args.size()), argv.data());
}

bool fuzz_file_read(const std::string& path, std::string& content)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // Reached only once the file is open, so a failed open leaves the caller's string as it was.
    content.clear();
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) content.append(block, got);
    std::fclose(file);
    return true;
}

void fuzz_fail(const char* check)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", check);
    // The trap raises a signal, which libFuzzer reports as a crash, saving the input.
    __builtin_trap();
}
