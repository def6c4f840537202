// blend.h -- the byte-wise file merger: what its tests need.
//
//   blend input1 input2 output operator factor1 factor2 offset
//
// Copies the first offset bytes of input1 and then writes, for every later
// position, merge_byte of the two input bytes there.
#ifndef BLEND_BLEND_H
#define BLEND_BLEND_H

#include <cstdint>
#include <cstdio>
#include <vector>

// Exit codes, in the order the checks run.
enum BlendExit {
    BLEND_OK = 0,              // output written
    BLEND_USAGE = 10,          // not exactly seven arguments
    BLEND_BAD_OPERATOR = 8,    // operator is neither "+" nor "*"
    BLEND_INPUT1_OPEN = 7,     // first input cannot be opened, or is a pipe
    BLEND_INPUT2_OPEN = 6,     // second input cannot be opened, or is a pipe
    BLEND_SIZE_DIFFERS = 5,    // the two inputs differ in size
    BLEND_OUTPUT_IS_INPUT = 11,  // the output names one of the inputs
    BLEND_OUTPUT_OPEN = 2,     // output file cannot be opened
    BLEND_READ_ERROR = 12,     // an input failed to read during the merge
    BLEND_WRITE_ERROR = 13     // a write to the output or its close failed
};

enum BlendOperator {
    BLEND_ADD,       // x3 = x1 * factor1 + x2 * factor2
    BLEND_MULTIPLY   // x3 = (x1 + factor1) * (x2 + factor2) / 255
};

// How two input bytes become one output byte.
struct BlendRule {
    BlendOperator op;
    double factor1;  // for the byte of the first input
    double factor2;  // for the byte of the second input
};

// Bytes of each file moved per read or write.
constexpr std::size_t BLEND_BLOCK_SIZE = 64 * 1024;
// Entries of a merge table: one per pair of bytes, x1 * 256 + x2.
constexpr std::size_t MERGE_TABLE_SIZE = 256 * 256;

// The output byte for the input bytes x1 and x2, in double arithmetic:
// rounded half up, limited to 255, and 0 when below 0 or not a number.
unsigned char merge_byte(const BlendRule& rule, unsigned char x1, unsigned char x2);
// merge_byte for every pair, at index x1 * 256 + x2.
std::vector<unsigned char> merge_table_build(const BlendRule& rule);

// How merge_block computes a block.  Besides the table there are integer
// formulas that vector instructions compute many bytes at a time; one is
// used only when it gives the table's byte for every pair.
enum MergeKernel {
    MERGE_BY_TABLE,  // any rule: one table entry per pair
    MERGE_PRODUCT,   // (x1 * x2 + 127) / 255: the product with factors 0 and 0
    MERGE_AVERAGE    // (x1 + x2 + 1) / 2: the sum with factors 0.5 and 0.5
};
// The byte of an integer formula for one pair (MERGE_BY_TABLE: 0).
unsigned char merge_kernel_byte(MergeKernel kernel, unsigned char x1, unsigned char x2);
// The integer formula that agrees with the table on all pairs, else
// MERGE_BY_TABLE.
MergeKernel merge_kernel_choose(const std::vector<unsigned char>& table);
// out[i] = merge_byte(x1[i], x2[i]) for i below count, by the kernel
// chosen for the rule's table.
void merge_block(MergeKernel kernel, const std::vector<unsigned char>& table,
                 const unsigned char* x1, const unsigned char* x2, unsigned char* out,
                 std::size_t count);
// 1 when text is exactly "+" or "*", with the operator in op.
int operator_parse(const char* text, BlendOperator& op);

int blend_main(int argc, char** argv);

#endif
