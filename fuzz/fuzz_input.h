// fuzz_input.h -- hands a fuzzer's bytes to code that reads files by name.
#ifndef FUZZ_FUZZ_INPUT_H
#define FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes the bytes to a file of this process's own (in memory where the
// system has a memory-backed folder) and returns its path.
const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size);

// The same for a second or third file of one input: each tag names a file
// of its own, kept for the life of the process.
std::string fuzz_input_file_tagged(const char* tag, const std::uint8_t* data, std::size_t size);

// A path in the same folder that no input is written to, for outputs that
// are not looked at and for files that must not exist.
std::string fuzz_scratch_path(const char* tag);

// A signed 32-bit number from four bytes, low byte first.
std::int32_t fuzz_int32(const std::uint8_t* bytes);

// The two pieces of an input that begins with the first one's length.
struct FuzzPieces {
    const std::uint8_t* first;
    std::size_t first_size;
    const std::uint8_t* second;
    std::size_t second_size;
};

// Reads a length of length_bytes bytes (low byte first) at data, which
// holds size bytes, at least length_bytes: the first piece is that long
// (or as long as the bytes after the length last), the second the rest.
FuzzPieces fuzz_split(const std::uint8_t* data, std::size_t size, int length_bytes);

// Runs a program's entry function on args (the program's name first) and
// returns its exit code.
int fuzz_main_run(int (*entry)(int, char**), std::vector<std::string> args);

// The whole content of a file; false when there is none to read.
bool fuzz_file_read(const std::string& path, std::string& content);

// Ends the run as a finding.  The line names the check that failed; it
// shows when the kept input is run again by hand.
[[noreturn]] void fuzz_fail(const char* check);

#endif
