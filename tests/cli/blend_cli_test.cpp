// Black-box tests of blend: every exit code in the order of its checks, and
// the merged bytes of whole runs.
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Compared with the whole of standard output, so a failing run must print this line too, and its
// error text must go to standard error alone.
const std::string BANNER = "Solvane's BLEND\n";

// Expected on standard error when the argument count is wrong. It has to stay above FAILURE_CASES,
// which copies it: objects of one file are initialised in the order they are defined.
const std::string USAGE =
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
    "\n";

using Files = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// One refused run. An output name may match an input without being spelled the same: "A" stands
// for "a" and "b." for "b" in the table, and both must be refused.
struct FailureCase {
    const char* name;
    Files files;                    // written into the folder first
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    Names names_after;              // the folder's entries afterwards
};

// In the order of blend's checks.
const FailureCase FAILURE_CASES[] = {
    {"NoArguments", {}, {}, 10, USAGE, {}},
    {"SixArguments", {{"a", "1"}, {"b", "2"}}, {"a", "b", "c", "+", "1", "1"}, 10, USAGE,
     {"a", "b"}},
    {"OperatorX", {}, {"a", "b", "c", "x", "1", "1", "0"}, 8,
     "Operator has to be either \"+\" or \"*\", not \"x\".\n", {}},
    {"OperatorDoubled", {}, {"a", "b", "c", "++", "1", "1", "0"}, 8,
     "Operator has to be either \"+\" or \"*\", not \"++\".\n", {}},
    {"OperatorWithBlank", {}, {"a", "b", "c", "+ ", "1", "1", "0"}, 8,
     "Operator has to be either \"+\" or \"*\", not \"+ \".\n", {}},
    {"FirstInputMissing", {{"b", "2"}}, {"a", "b", "c", "+", "1", "1", "0"}, 7,
     "Cannot open input file \"a\".\n", {"b"}},
    {"SecondInputMissing", {{"a", "1"}}, {"a", "b", "c", "*", "1", "1", "0"}, 6,
     "Cannot open input file \"b\".\n", {"a"}},
    {"SizesDiffer", {{"a", "12"}, {"b", "123"}}, {"a", "b", "c", "+", "1", "1", "0"}, 5,
     "Input files are not equal size.\n", {"a", "b"}},
    {"OutputIsFirstInput", {{"a", "12"}, {"b", "34"}}, {"a", "b", "A", "+", "1", "1", "0"}, 11,
     "Output file \"A\" is one of the input files.\n", {"a", "b"}},
    {"OutputIsSecondInput", {{"a", "12"}, {"b", "34"}}, {"a", "b", "b.", "+", "1", "1", "0"}, 11,
     "Output file \"b.\" is one of the input files.\n", {"a", "b"}},
    {"OutputFolderMissing", {{"a", "12"}, {"b", "34"}}, {"a", "b", "no/c", "+", "1", "1", "0"},
     2, "Cannot open output file \"no/c\".\n", {"a", "b"}},
};

// GoogleTest finds this overload through the namespace of FailureCase, so it must stay beside the
// type. Without it a failing case is shown as raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Serves the TEST_P below only. The plain TESTs that share its name derive from testing::Test, and
// the prefix "Checks/" keeps the two suites apart in the test list.
class BlendFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(BlendFailure, ReportsAndLeavesNoOutput)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    for (const auto& file : c.files) dir.write(file.first, file.second);
    ProgramRun run = run_program(BLEND_PATH, c.args, dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.names(), c.names_after);
    // The inputs must survive a refused run. In the OutputIsFirstInput case, opening the output
    // for writing before comparing the names would already have emptied "a".
    for (const auto& file : c.files) EXPECT_EQ(dir.read(file.first), file.second);
}

INSTANTIATE_TEST_SUITE_P(Checks, BlendFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique in the table. A case is then listed as
                             // Checks/BlendFailure.ReportsAndLeavesNoOutput/SizesDiffer.
                             return std::string(info.param.name);
                         });

#ifdef __linux__
// Reading this process file at offset 0 fails: nothing is mapped there.
TEST(BlendFailure, ReadErrorIsReported)
{
    TempDir dir;
    // "self" means the process that opens the path, here blend. Giving the same file twice keeps
    // the sizes equal, so the run gets past the size check and fails at its first read.
    ProgramRun run =
        run_program(BLEND_PATH, {"/proc/self/mem", "/proc/self/mem", "c", "+", "1", "1", "0"}, dir);
    EXPECT_EQ(run.exit_code, 12);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "Cannot read input file \"/proc/self/mem\".\n");
    // The output is dropped unfinished.
    EXPECT_EQ(dir.names(), Names{});
}

// Every write to this device fails as on a full disk.
TEST(BlendFailure, WriteErrorIsReported)
{
    TempDir dir;
    dir.write("a", std::string(100, 'a'));
    dir.write("b", std::string(100, 'b'));
    // A hundred bytes can fit in a stream buffer, so the failure may first show when the output is
    // flushed or closed. It must still end in exit code 13.
    ProgramRun run = run_program(BLEND_PATH, {"a", "b", "/dev/full", "+", "1", "0", "18"}, dir);
    EXPECT_EQ(run.exit_code, 13);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "Cannot write output file \"/dev/full\".\n");
    EXPECT_EQ(dir.names(), (Names{"a", "b"}));
}
#endif

// The sizes compare as 64-bit numbers: 4 GiB + 1 byte is not 1 byte.
TEST(BlendFailure, SizesAbove4GiBDiffer)
{
    TempDir dir;
    // resize_file works only on an existing file, so an empty one is made first and then extended
    // without its bytes being written.
    dir.write("big", "");
    std::error_code error;
    std::filesystem::resize_file(dir.path("big"), (std::uintmax_t{1} << 32) + 1, error);
    if (error) GTEST_SKIP() << "no sparse 4 GiB file here: " << error.message();
    // One byte, because 4 GiB + 1 cut to 32 bits is also 1: a comparison in 32 bits would take the
    // two sizes for equal.
    dir.write("small", "x");
    ProgramRun run = run_program(BLEND_PATH, {"big", "small", "c", "+", "1", "1", "0"}, dir);
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.err, "Input files are not equal size.\n");
    EXPECT_EQ(dir.names(), (Names{"big", "small"}));
}

// One successful run. The rule is kept as text so that cases can pass factors and offsets that are
// not numbers.
struct MergeCase {
    const char* name;
    std::string input1, input2;
    std::vector<std::string> rule;  // operator, factor 1, factor 2, offset
    std::string expected;
};

// Appends value by value, so zero bytes are kept; a string built from a plain literal would end at
// the first one. Values above 127 keep their bit pattern in the char.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// The 18 bytes of a 2 x 1 raster header, then its six pixel bytes.
const std::string HEADER_A = bytes({0, 0, 2, 0, 0, 0, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0});
// Differs from HEADER_A in every byte, so a header byte that is merged or taken from input 2 shows
// up. With "*" and factors 0, the 24 would become 24 * 9 / 255 = 0.85, rounded to 1.
const std::string HEADER_B = bytes({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});

// Expected bytes worked out by hand as in the unit tests.
const MergeCase MERGE_CASES[] = {
    {"HeaderPassesAndPixelsMultiply", HEADER_A + bytes({255, 128, 128, 0, 255, 10}),
     HEADER_B + bytes({255, 128, 255, 77, 128, 10}), {"*", "0", "0", "18"},
     HEADER_A + bytes({255, 64, 128, 0, 128, 0})},
    {"OffsetZeroMergesEveryByte", bytes({10, 200, 3}), bytes({20, 100, 4}), {"+", "1", "1", "0"},
     bytes({30, 255, 4 + 3})},
    {"NegativeOffsetMergesEveryByte", bytes({10, 200}), bytes({20, 100}), {"+", "1", "1", "-5"},
     bytes({30, 255})},
    {"HalvesRoundUp", bytes({3, 3}), bytes({4, 3}), {"+", "0.5", "0.5", "0"}, bytes({4, 3})},
    {"FactorsWithoutNumbersAreZero", bytes({10, 20}), bytes({30, 40}), {"+", "one", "", "x"},
     bytes({0, 0})},
    {"OffsetOfWholeSizeCopiesFirstInput", bytes({1, 2, 3}), bytes({4, 5, 6}), {"+", "1", "1", "3"},
     bytes({1, 2, 3})},
    {"OffsetBeyondSizeCopiesFirstInput", bytes({1, 2, 3}), bytes({4, 5, 6}),
     {"+", "1", "1", "2147483647"}, bytes({1, 2, 3})},
    {"EmptyInputs", "", "", {"*", "0", "0", "0"}, ""},
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class BlendMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(BlendMerge, WritesTheMergedBytes)
{
    const MergeCase& c = GetParam();
    TempDir dir;
    dir.write("txt.tga", c.input1);
    dir.write("color.tga", c.input2);
    std::vector<std::string> args = {"txt.tga", "color.tga", "texture.tga"};
    // The rule follows the three file names, giving the seven arguments blend expects.
    args.insert(args.end(), c.rule.begin(), c.rule.end());
    ProgramRun run = run_program(BLEND_PATH, args, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "");
    // The list is compared in order, so the names stand alphabetically, not in the order the files
    // were made.
    EXPECT_EQ(dir.names(), (Names{"color.tga", "texture.tga", "txt.tga"}));
    // Results are rounded and capped: 128 * 128 / 255 = 64.25 gives 64, 3 * 0.5 + 4 * 0.5 = 3.5
    // gives 4, and 200 + 100 = 300 gives 255.
    EXPECT_EQ(dir.read("texture.tga"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, BlendMerge, testing::ValuesIn(MERGE_CASES),
                         [](const testing::TestParamInfo<MergeCase>& info) {
                             return std::string(info.param.name);
                         });

// Files of several blocks and an odd length, over an existing output: the
// sum with factors 1 and 1 is min(x1 + x2, 255) at every position.
TEST(BlendMerge, LongFilesMergeAcrossBlocks)
{
    const std::size_t size = 3 * 64 * 1024 + 17;
    // Lies inside the second 64 KiB (65536 to 131071), so the change from copying to merging does
    // not fall on a 64 KiB boundary.
    const std::size_t offset = 100000;
    std::string a(size, '\0'), b(size, '\0'), expected(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        a[i] = static_cast<char>((i * 7) & 0xFF);
        // Without the i / 256 term both inputs would repeat every 256 bytes, and data shifted by
        // such a step would go unnoticed.
        b[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);
        // Plain char may be signed, and a byte of 200 would then count as -56; the casts keep the
        // sum between 0 and 510.
        const int sum = static_cast<unsigned char>(a[i]) + static_cast<unsigned char>(b[i]);
        // At i = 100000, the first merged byte, a holds 96 and b holds 166: the sum 262 is capped
        // at 255. One position earlier the byte of a is expected unchanged.
        expected[i] = i < offset ? a[i] : static_cast<char>(sum > 255 ? 255 : sum);
    }
    TempDir dir;
    dir.write("a", a);
    dir.write("b", b);
    // An output that already exists must be replaced, neither refused nor appended to.
    dir.write("out", "old contents that are longer than nothing");
    ProgramRun run = run_program(BLEND_PATH, {"a", "b", "out", "+", "1", "1", "100000"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, almost 200,000 bytes
    // each, on a mismatch.
    EXPECT_TRUE(dir.read("out") == expected) << "merged bytes differ";
}

}  // namespace
