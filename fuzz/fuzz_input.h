// fuzz_input.h -- hands a fuzzer's bytes to code that reads files by name.
#ifndef FUZZ_FUZZ_INPUT_H
#define FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the bytes to a file of this process's own (in memory where the
// system has a memory-backed folder) and returns its path.
const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size);

#endif
