// harness.h -- running a built program of the chain as a user would.
//
// A TempDir is a fresh folder under the system's temporary folder, removed
// when the test ends.  run_program starts a program in such a folder, with
// given arguments and environment, no standard input, and its standard
// output and standard error captured (outside the folder, so that the
// folder holds only what the program made), and hands back everything a
// black-box test looks at.
//
//   TempDir dir;
//   dir.write("in.tga", bytes);
//   ProgramRun run = run_program(BLEND_PATH, {"a", "b", "c"}, dir);
//   EXPECT_EQ(run.exit_code, 0);
//   EXPECT_EQ(run.out, "Solvane's BLEND\n");
//   EXPECT_EQ(dir.read("c"), expected);
#ifndef TESTS_HARNESS_H
#define TESTS_HARNESS_H

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string path(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    // A text file read in text mode: on Windows a CR LF pair is one "\n".
    std::string read_text(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Whether a file of that name can be made here: Windows takes no double
    // quote in a name, for one.  Leaves no file behind.
    bool accepts_name(const std::string& name) const;
    // The names of the folder's entries, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path root_;
};

struct ProgramRun {
    int exit_code;     // -1 when the program could not be started
    std::string out;   // standard output
    std::string err;   // standard error
};

// Environment changes for one run: a name mapped to a value sets it, a name
// mapped to std::nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const TempDir& dir, const EnvChanges& env = {});

// Runs body on a thread of its own and waits for it at most seconds.  A
// body still running then (a hang: a thread cannot be stopped from
// outside) ends the whole test program at once, with a message naming what
// and exit code 124, so that a hang fails the run instead of stopping it.
void within_time_limit(int seconds, const std::string& what, const std::function<void()>& body);

// An exit code as the platform reports it: the low byte on POSIX systems,
// the whole code on Windows (a program not found by cmd.exe is 9009 there,
// 49 here).
int exit_code_as_reported(int code);

// A path as the programs take it: on Windows in the system's code page
// (path::string() gives UTF-8 there), elsewhere its bytes.
std::string path_text(const std::filesystem::path& path);

// The bytes of a file anywhere.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Sets or, with a null value, removes a variable of the test's own process.
void variable_set(const char* name, const char* value);

#endif
