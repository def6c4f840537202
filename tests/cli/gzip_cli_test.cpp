// Black-box tests of the chain's gzip: the uses the batch job makes of it,
// and the failures it must see as gzip's own exit codes.
#include "harness.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Text without carriage returns and without the byte 0x1A, so that reading
// a captured standard output in text mode gives it back unchanged.
std::string sample_text()
{
    std::string text;
    for (int line = 0; line < 2000; ++line) text += "profile " + std::to_string(line * 37 % 1001) + "\n";
    return text;
}

// data as one gzip member, packed by zlib.
std::string gzip_bytes(const TempDir& dir, const std::string& data)
{
    std::string path = dir.path("made.gz");
    gzFile out = gzopen(path.c_str(), "wb");
    gzwrite(out, data.data(), static_cast<unsigned>(data.size()));
    gzclose(out);
    std::string bytes = read_file(path);
    fs::remove(path);
    return bytes;
}

TEST(Gzip, ReplacesThePackedFileByItsContents)
{
    TempDir made;
    const std::string text = sample_text();
    const std::string one = gzip_bytes(made, text);
    const std::string two = gzip_bytes(made, text.substr(0, 1000)) + gzip_bytes(made, text.substr(1000));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string packed;
        std::string err;  // the start of what gzip says on standard error
    };
    const Case cases[] = {
        {"Plain", {"-d", "elevation.gz"}, one, ""},
        {"Quiet", {"-dq", "elevation.gz"}, one, ""},
        {"FlagsApart", {"-d", "-q", "elevation.gz"}, one, ""},
        {"Verbose", {"-dv", "elevation.gz"}, one, "elevation.gz:\t"},
        {"TwoMembers", {"-dq", "elevation.gz"}, two, ""},
        {"ZeroPadding", {"-dq", "elevation.gz"}, one + std::string(512, '\0'), ""},
        {"SuffixInCapitals", {"-dq", "ELEVATION.GZ"}, one, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write(c.args.back(), c.packed);
        ProgramRun run = run_program(GZIP_PATH, c.args, dir);
        EXPECT_EQ(run.exit_code, 0) << c.name << run.err;
        const std::string unpacked = c.args.back().substr(0, c.args.back().size() - 3);
        EXPECT_EQ(dir.names(), std::vector<std::string>{unpacked}) << c.name;
        EXPECT_EQ(dir.read(unpacked), text) << c.name;
        EXPECT_EQ(run.err.substr(0, std::string(c.err).size()), c.err) << c.name << run.err;
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "") << c.name;
        } else {
            EXPECT_NE(run.err.find("-- replaced with elevation\n"), std::string::npos) << run.err;
        }
    }
}

TEST(Gzip, FailuresKeepThePackedFile)
{
    struct Case {
        const char* name;
        bool output_exists;  // "elevation" is there beforehand
        std::string packed;
        int exit_code;
        std::string err;
    };
    TempDir made;
    const std::string good = gzip_bytes(made, sample_text());
    std::string bad_crc = good;
    bad_crc[bad_crc.size() - 8] = static_cast<char>(bad_crc[bad_crc.size() - 8] ^ 1);
    // A size field far beyond what the data can hold.
    std::string huge_size = good;
    huge_size[huge_size.size() - 1] = '\x7f';
    const Case cases[] = {
        {"OutputExists", true, good, 2, "gzip: elevation already exists;\tnot overwritten\n"},
        {"CutShort", false, good.substr(0, good.size() / 2), 1,
         "gzip: elevation.gz: invalid compressed data--format violated\n"},
        {"BadCrc", false, bad_crc, 1, "gzip: elevation.gz: invalid compressed data--format violated\n"},
        {"HugeSize", false, huge_size, 1, "gzip: elevation.gz: invalid compressed data--format violated\n"},
        {"NotPacked", false, sample_text(), 1, "gzip: elevation.gz: not in gzip format\n"},
        {"Empty", false, "", 1, "gzip: elevation.gz: not in gzip format\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.output_exists) dir.write("elevation", "older");
        dir.write("elevation.gz", c.packed);
        ProgramRun run = run_program(GZIP_PATH, {"-dq", "elevation.gz"}, dir);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(dir.read("elevation.gz"), c.packed) << c.name;
        // Nothing else is left: no output, no temporary file.
        EXPECT_EQ(dir.names().size(), c.output_exists ? 2u : 1u) << c.name;
        if (c.output_exists) {
            EXPECT_EQ(dir.read("elevation"), "older") << c.name;
        }
    }
}

TEST(Gzip, WarningsAndRefusalsAsGzipGivesThem)
{
    TempDir made;
    const std::string good = gzip_bytes(made, sample_text());
    // Garbage after the last member: the output is made, with a warning
    // (no message under -q, the exit code all the same).
    for (const char* flags : {"-d", "-dq"}) {
        TempDir dir;
        dir.write("elevation.gz", good + "garbage");
        ProgramRun run = run_program(GZIP_PATH, {flags, "elevation.gz"}, dir);
        EXPECT_EQ(run.exit_code, 2) << flags;
        EXPECT_EQ(dir.read("elevation"), sample_text()) << flags;
        EXPECT_EQ(run.err.empty(), std::string(flags) == "-dq") << flags << run.err;
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::string err_start;
    };
    const Case cases[] = {
        {"Missing", {"-d", "missing.gz"}, 1, "gzip: missing.gz: No such file or directory\n"},
        {"UnknownSuffix", {"-d", "elevation.txt"}, 2, "gzip: elevation.txt: unknown suffix -- ignored\n"},
        {"UnknownSuffixQuiet", {"-dq", "elevation.txt"}, 0, ""},
        {"NoFile", {"-d"}, 1, "usage: gzip"},
        {"Packing", {"elevation.txt"}, 1, "usage: gzip"},
        {"OtherOption", {"-dc", "elevation.txt"}, 1, "gzip: invalid option -- 'c'\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("elevation.txt", "text");
        ProgramRun run = run_program(GZIP_PATH, c.args, dir);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(run.err.substr(0, c.err_start.size()), c.err_start) << c.name << run.err;
        EXPECT_EQ(dir.read("elevation.txt"), "text") << c.name;
    }
}

}  // namespace
