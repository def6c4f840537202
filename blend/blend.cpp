// blend.cpp -- merges two files of equal size byte by byte into a third.
//
// The first offset bytes of the first input pass through unchanged (a file
// header); every later output byte is merge_byte of the two input bytes at
// its position.  The files move in blocks of BLEND_BLOCK_SIZE bytes, so
// memory does not grow with the files.  A block is merged through a table
// of merge_byte for all 65536 pairs, or, when the table turns out to be the
// rounded product or the rounded average, by integer loops that the
// compiler turns into vector code; both give merge_byte's bytes exactly.
#include "blend.h"

#include "platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Positions of the command-line arguments.
constexpr int ARG_INPUT1 = 1;
constexpr int ARG_INPUT2 = 2;
constexpr int ARG_OUTPUT = 3;
constexpr int ARG_OPERATOR = 4;
constexpr int ARG_FACTOR1 = 5;
constexpr int ARG_FACTOR2 = 6;
constexpr int ARG_OFFSET = 7;
constexpr int ARGUMENT_COUNT = 7;

// The largest output byte, and the divisor of a product.
constexpr double BYTE_MAX = 255.0;
// Added before truncating, so that truncation rounds half up.
constexpr double ROUNDING = 0.5;
// Bytes merged per pass of merge_block: their table indexes stay in the
// fastest cache.
constexpr std::size_t MERGE_RUN_SIZE = 2048;
// x1 * x2 / 255 rounded half up, in integers: (x1 * x2 + 127) / 255.  The
// exact quotient is never a half, as 255 is odd.
constexpr unsigned PRODUCT_ROUNDING = 127;
constexpr unsigned PRODUCT_DIVISOR = 255;

// The files and numbers of one run.
struct BlendJob {
    BlendRule rule = {BLEND_ADD, 0.0, 0.0};
    std::int32_t offset = 0;       // leading bytes copied from the first input
    FilePtr input1{nullptr, std::fclose};
    FilePtr input2{nullptr, std::fclose};
    FilePtr output{nullptr, std::fclose};
    const char* input1_path = nullptr;
    const char* input2_path = nullptr;
    const char* output_path = nullptr;
    std::vector<unsigned char> block1;   // a block of the first input
    std::vector<unsigned char> block2;   // the same positions of the second
    std::vector<unsigned char> merged;   // the output block
};

void usage_print()
{
    std::fprintf(stderr,
                 "Version 4.0\n"
                 "Copyright (C) the authors of the scenery tool chain.\n"
                 "Free software, provided as is and without any warranty.\n"
                 "\n"
                 "To merge two binary files byte by byte.\n"
                 "\n"
                 "Usage: blend parameters\n"
                 "\n"
                 "parameters (all mandatory):\n"
                 "       (input file name 1): name of input file #1\n"
                 "       (input file name 2): name of input file #2\n"
                 "        (output file name): name of output file\n"
                 "                (operator): \"+\" or \"*\"\n"
                 "                (factor 1): bias for file #1\n"
                 "                (factor 2): bias for file #2\n"
                 "             (byte offset): number of start bytes to skip\n"
                 "\n"
                 "Equations used:\n"
                 "      for addition: x3 = x1 * Bias1 + x2 * Bias2\n"
                 "for multiplication: x3 = (x1 + Bias1) * (x2 + Bias2) / 255\n"
                 "\n");
}

// Takes the operator argument, which must be "+" or "*" as a whole.
int operator_check(const char* text, BlendOperator& op)
{
    if (operator_parse(text, op)) return 1;
    std::fprintf(stderr, "Operator has to be either \"+\" or \"*\", not \"%s\".\n", text);
    return 0;
}

// Opens an input for reading bytes as they are.  Its size is compared and
// it is positioned, so it must be a file, not a pipe.
int input_open(const char* path, FilePtr& file)
{
    if (!input_regular_check(path)) return 0;
    file = file_open(path, "rb");
    if (file) return 1;
    std::fprintf(stderr, "Cannot open input file \"%s\".\n", path);
    return 0;
}

// Both inputs must have the same length.  A stream whose length cannot be
// known (a device) counts as -1, so two of them pass.
int sizes_compare(const BlendJob& job)
{
    if (file_size(job.input1.get()) == file_size(job.input2.get())) return 1;
    std::fprintf(stderr, "Input files are not equal size.\n");
    return 0;
}

void numbers_convert(BlendJob& job, char** argv)
{
    job.rule.factor1 = text_to_double(argv[ARG_FACTOR1]);
    job.rule.factor2 = text_to_double(argv[ARG_FACTOR2]);
    job.offset = text_to_long(argv[ARG_OFFSET]);
}


// The output must not be one of the inputs: the run would replace an input
// with its own merge.
int output_distinct(const BlendJob& job)
{
    if (!file_same(job.output_path, job.input1_path) &&
        !file_same(job.output_path, job.input2_path)) {
        return 1;
    }
    std::fprintf(stderr, "Output file \"%s\" is one of the input files.\n", job.output_path);
    return 0;
}

int read_error_print(const char* path)
{
    input_read_error_print(path);
    return 0;
}

// Copies the first offset bytes of the first input, or all of it when it is
// shorter.  A failed write stops the copy; the output stream keeps its error
// and output_close reports it.
int header_copy(BlendJob& job)
{
    std::int64_t left = std::max<std::int64_t>(job.offset, 0);
    while (left > 0 && !std::ferror(job.output.get())) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(left, static_cast<std::int64_t>(BLEND_BLOCK_SIZE)));
        const std::size_t got = std::fread(job.block1.data(), 1, want, job.input1.get());
        std::fwrite(job.block1.data(), 1, got, job.output.get());
        if (got < want) {
            if (std::ferror(job.input1.get())) return read_error_print(job.input1_path);
            break;
        }
        left -= static_cast<std::int64_t>(got);
    }
    return 1;
}

// Puts both inputs at the offset; a negative offset counts as 0.  Past the
// end of the inputs the merge then finds nothing to read.
int inputs_position(BlendJob& job)
{
    const std::int64_t position = std::max<std::int64_t>(job.offset, 0);
    if (!file_seek(job.input1.get(), position)) return read_error_print(job.input1_path);
    if (!file_seek(job.input2.get(), position)) return read_error_print(job.input2_path);
    return 1;
}

// Merges block after block until the first input ends.  The second input,
// of the same size, must supply as many bytes.
int merge_files(BlendJob& job)
{
    const std::vector<unsigned char> table = merge_table_build(job.rule);
    const MergeKernel kernel = merge_kernel_choose(table);
    while (!std::ferror(job.output.get())) {
        const std::size_t got1 =
            std::fread(job.block1.data(), 1, BLEND_BLOCK_SIZE, job.input1.get());
        if (got1 == 0) {
            if (std::ferror(job.input1.get())) return read_error_print(job.input1_path);
            return 1;
        }
        const std::size_t got2 = std::fread(job.block2.data(), 1, got1, job.input2.get());
        if (got2 < got1) return read_error_print(job.input2_path);
        merge_block(kernel, table, job.block1.data(), job.block2.data(), job.merged.data(), got1);
        std::fwrite(job.merged.data(), 1, got1, job.output.get());
    }
    return 1;
}

}  // namespace

unsigned char merge_byte(const BlendRule& rule, unsigned char x1, unsigned char x2)
{
    const double a = x1;
    const double b = x2;
    double r;
    if (rule.op == BLEND_ADD) {
        r = a * rule.factor1 + b * rule.factor2 + ROUNDING;
    } else {
        r = (a + rule.factor1) * (b + rule.factor2) / BYTE_MAX + ROUNDING;
    }
    if (r > BYTE_MAX) r = BYTE_MAX;
    if (r < 0.0 || std::isnan(r)) r = 0.0;
    return static_cast<unsigned char>(static_cast<int>(r));
}

std::vector<unsigned char> merge_table_build(const BlendRule& rule)
{
    std::vector<unsigned char> table(MERGE_TABLE_SIZE);
    for (int x1 = 0; x1 < 256; ++x1) {
        for (int x2 = 0; x2 < 256; ++x2) {
            table[static_cast<std::size_t>(x1) * 256 + static_cast<std::size_t>(x2)] =
                merge_byte(rule, static_cast<unsigned char>(x1), static_cast<unsigned char>(x2));
        }
    }
    return table;
}

unsigned char merge_kernel_byte(MergeKernel kernel, unsigned char x1, unsigned char x2)
{
    switch (kernel) {
    case MERGE_PRODUCT:
        return static_cast<unsigned char>((x1 * x2 + PRODUCT_ROUNDING) / PRODUCT_DIVISOR);
    case MERGE_AVERAGE:
        return static_cast<unsigned char>((x1 + x2 + 1) >> 1);
    case MERGE_BY_TABLE:
        break;
    }
    return 0;
}

MergeKernel merge_kernel_choose(const std::vector<unsigned char>& table)
{
    for (MergeKernel kernel : {MERGE_PRODUCT, MERGE_AVERAGE}) {
        bool agrees = true;
        for (std::size_t pair = 0; agrees && pair < MERGE_TABLE_SIZE; ++pair) {
            agrees = table[pair] == merge_kernel_byte(kernel, static_cast<unsigned char>(pair >> 8),
                                                      static_cast<unsigned char>(pair & 0xFF));
        }
        if (agrees) return kernel;
    }
    return MERGE_BY_TABLE;
}

// The table in two passes over short runs of bytes: the first forms the
// indexes of a run (a loop the compiler turns into vector code), the second
// looks them up.  That is about a third faster than forming each index
// beside its lookup.
void merge_block(MergeKernel kernel, const std::vector<unsigned char>& table,
                 const unsigned char* x1, const unsigned char* x2, unsigned char* out,
                 std::size_t count)
{
    if (kernel == MERGE_PRODUCT) {
        // x1 * x2 fits 16 bits, so vector lanes of 16 bits hold the product.
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t product = static_cast<std::uint16_t>(x1[i] * x2[i]);
            out[i] = static_cast<unsigned char>(
                static_cast<std::uint16_t>(product + PRODUCT_ROUNDING) / PRODUCT_DIVISOR);
        }
        return;
    }
    if (kernel == MERGE_AVERAGE) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<unsigned char>((static_cast<unsigned>(x1[i]) + x2[i] + 1) >> 1);
        }
        return;
    }
    const unsigned char* entries = table.data();
    std::uint16_t index[MERGE_RUN_SIZE];
    for (std::size_t start = 0; start < count; start += MERGE_RUN_SIZE) {
        const std::size_t run = std::min(MERGE_RUN_SIZE, count - start);
        const unsigned char* a = x1 + start;
        const unsigned char* b = x2 + start;
        unsigned char* merged = out + start;
        for (std::size_t i = 0; i < run; ++i) {
            index[i] = static_cast<std::uint16_t>((a[i] << 8) | b[i]);
        }
        for (std::size_t i = 0; i < run; ++i) merged[i] = entries[index[i]];
    }
}

int operator_parse(const char* text, BlendOperator& op)
{
    if (std::strcmp(text, "+") == 0) {
        op = BLEND_ADD;
        return 1;
    }
    if (std::strcmp(text, "*") == 0) {
        op = BLEND_MULTIPLY;
        return 1;
    }
    return 0;
}

// blend: the byte-wise file merger.
int blend_main(int argc, char** argv)
{
    std::printf("Solvane's BLEND\n");
    if (argc != ARGUMENT_COUNT + 1) {
        usage_print();
        return BLEND_USAGE;
    }
    BlendJob job;
    job.input1_path = argv[ARG_INPUT1];
    job.input2_path = argv[ARG_INPUT2];
    job.output_path = argv[ARG_OUTPUT];
    job.block1.resize(BLEND_BLOCK_SIZE);
    job.block2.resize(BLEND_BLOCK_SIZE);
    job.merged.resize(BLEND_BLOCK_SIZE);

    if (!operator_check(argv[ARG_OPERATOR], job.rule.op)) return BLEND_BAD_OPERATOR;
    if (!input_open(job.input1_path, job.input1)) return BLEND_INPUT1_OPEN;
    if (!input_open(job.input2_path, job.input2)) return BLEND_INPUT2_OPEN;
    if (!sizes_compare(job)) return BLEND_SIZE_DIFFERS;
    numbers_convert(job, argv);
    if (!output_distinct(job)) return BLEND_OUTPUT_IS_INPUT;
    if (!output_open(job.output_path, "wb", job.output)) return BLEND_OUTPUT_OPEN;
    if (!header_copy(job)) return BLEND_READ_ERROR;
    if (!inputs_position(job)) return BLEND_READ_ERROR;
    if (!merge_files(job)) return BLEND_READ_ERROR;
    if (!output_close(job.output_path, job.output)) return BLEND_WRITE_ERROR;
    return BLEND_OK;
}
