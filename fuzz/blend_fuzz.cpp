// Fuzzes the byte-wise merger: two short inputs, the operator and the two
// factors (any bit pattern, NaN and infinities included) and the byte
// offset, run through blend's command line.  With equal sizes the output
// must have their size: the first offset bytes of the first input (all of
// it when it is shorter, none for a negative offset), then merge_byte of
// each later pair.  Other sizes and operators end with their exit codes and
// write nothing.
//
// Input: the operator's number in a table of texts, two doubles, the
// offset in two bytes (signed, low byte first), the first input's length
// in three bytes (so that it can span more than one of blend's blocks),
// the first input, then the second input.
#include "blend.h"
#include "fuzz_input.h"
#include "platform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t PREFIX_BYTES = 1 + 2 * sizeof(double) + 2 + 3;

// The operator texts: the two that blend takes and some that it refuses.
const char* const OPERATORS[] = {"+", "*", "+ ", "**", "x", "", "-", "*0"};

double double_at(const std::uint8_t* bytes)
{
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::string factor_text(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < PREFIX_BYTES) return 0;
    const char* op_text = OPERATORS[data[0] % (sizeof OPERATORS / sizeof OPERATORS[0])];
    const std::string factor1 = factor_text(double_at(data + 1));
    const std::string factor2 = factor_text(double_at(data + 1 + sizeof(double)));
    const std::uint8_t* rest = data + 1 + 2 * sizeof(double);
    const std::int32_t offset = static_cast<std::int16_t>(rest[0] | (rest[1] << 8));
    const FuzzPieces inputs = fuzz_split(rest + 2, size - (PREFIX_BYTES - 3), 3);
    const std::string path1 = fuzz_input_file_tagged("blend-1", inputs.first, inputs.first_size);
    const std::string path2 = fuzz_input_file_tagged("blend-2", inputs.second, inputs.second_size);
    const std::string output = fuzz_scratch_path("blend-out");
    std::remove(output.c_str());
    const int code = fuzz_main_run(blend_main, {"blend", path1, path2, output, op_text, factor1, factor2,
                                                std::to_string(offset)});
    std::string written;
    const bool output_exists = fuzz_file_read(output, written);

    BlendRule rule;
    int expected_code = BLEND_OK;
    if (!operator_parse(op_text, rule.op)) {
        expected_code = BLEND_BAD_OPERATOR;
    } else if (inputs.first_size != inputs.second_size) {
        expected_code = BLEND_SIZE_DIFFERS;
    }
    if (code != expected_code) fuzz_fail("exit code");
    if (code != BLEND_OK) {
        if (output_exists) fuzz_fail("a failed run wrote");
        return 0;
    }

    // The factors as blend reads them from their texts.
    rule.factor1 = text_to_double(factor1.c_str());
    rule.factor2 = text_to_double(factor2.c_str());
    const std::uint8_t* first = inputs.first;
    const std::size_t copied = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, inputs.first_size));
    std::string expected(reinterpret_cast<const char*>(first), copied);
    for (std::size_t k = copied; k < inputs.first_size; ++k) {
        expected.push_back(static_cast<char>(merge_byte(rule, first[k], inputs.second[k])));
    }
    if (written != expected) fuzz_fail("output differs from merge_byte");
    return 0;
}
