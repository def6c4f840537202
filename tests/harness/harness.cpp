// harness.cpp -- fresh folders and program runs for the black-box tests.
#include "harness.h"

#include "platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// The counter keeps names apart within this process, the random number between processes. The
// caller owns the folder and must remove it.
fs::path fresh_folder(const char* prefix)
{
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() /
                             (std::string(prefix) + std::to_string(seed()) + "-" +
                              std::to_string(counter++));
        // False means the name already exists, so another is tried; other errors throw.
        if (fs::create_directory(candidate)) return candidate;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// Sets or removes environment variables and puts them back afterwards.
class EnvScope {
public:
    // The environment belongs to the whole process, as does the current folder that CwdScope
    // changes, so runs must not overlap in several threads.
    explicit EnvScope(const EnvChanges& changes)
    {
        for (const auto& change : changes) {
            const char* old = std::getenv(change.first.c_str());
            // The old value is copied because the pointer from getenv may not outlive the change
            // that follows. An empty optional records that the variable was not set, so the
            // destructor removes it again.
            saved_[change.first] = old ? std::optional<std::string>(old) : std::nullopt;
            apply(change.first, change.second);
        }
    }
    ~EnvScope()
    {
        for (const auto& old : saved_) apply(old.first, old.second);
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value)
    {
#ifdef _WIN32
        // An empty value removes the variable on Windows, so unset and empty are the same there.
        _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
#endif
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// Runs in another current folder and goes back afterwards.
class CwdScope {
public:
    // The old folder is read in the initializer list, before the body moves away from it.
    explicit CwdScope(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CwdScope() { fs::current_path(old_); }

private:
    fs::path old_;
};

// A file read in text mode: on Windows a CR LF pair is one "\n".
std::string read_text_file(const fs::path& path)
{
#ifdef _WIN32
    FilePtr in = file_open(path_text(path).c_str(), "r");
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, got);
    return text;
#else
    return read_file(path);
#endif
}

// The text a program printed to a captured stream.  On Windows its standard
// streams are in text mode, so the capture is read back in text mode too.
std::string read_captured(const fs::path& path)
{
    // A run that left no capture file counts as having printed nothing.
    if (!fs::exists(path)) return std::string();
    return read_text_file(path);
}

}  // namespace

TempDir::TempDir() : root_(fresh_folder("chain-test-")) {}

std::string TempDir::path(const std::string& name) const
{
    return path_text(root_ / name);
}

std::string path_text(const fs::path& path)
{
#ifdef _WIN32
    const std::wstring wide = path.wstring();
    if (wide.empty()) return std::string();
    // With a length of -1 the size returned includes the terminating zero, which is why the string
    // below is built from a C string and not from the whole buffer.
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return path.string();
    std::vector<char> text(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
    return std::string(text.data());
#else
    return path.string();
#endif
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when something in the folder
    // cannot be removed.
    fs::remove_all(root_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const
{
    write_file(root_ / name, bytes);
}

std::string TempDir::read(const std::string& name) const
{
    return read_file(root_ / name);
}

std::string TempDir::read_text(const std::string& name) const
{
    return read_text_file(root_ / name);
}

bool TempDir::exists(const std::string& name) const
{
    return fs::exists(root_ / name);
}

// Finds out by trying: an existing entry is left alone and counts as accepted, otherwise a file is
// created and removed again.
bool TempDir::accepts_name(const std::string& name) const
{
    const fs::path path = root_ / name;
    if (fs::exists(path)) return true;
    // The stream is a temporary that closes at the end of this statement, so the file is no longer
    // open when it is removed.
    bool made = static_cast<bool>(std::ofstream(path, std::ios::binary));
    std::error_code ignored;
    fs::remove(path, ignored);
    return made;
}

std::vector<std::string> TempDir::names() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(path_text(entry.path().filename()));
    // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

int exit_code_as_reported(int code)
{
#ifdef _WIN32
    return code;
#else
    // POSIX hands on only the low eight bits of an exit code: -1 is seen as 255 and 256 as 0.
    return code & 0xFF;
#endif
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    // For an empty file this sets the fail bit of bytes, but str() still gives the empty string
    // that is wanted.
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A null value removes the variable. Unlike EnvScope, nothing is put back afterwards.
void variable_set(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

#ifdef _WIN32
constexpr int START_ATTEMPTS = 3;
#else
constexpr int START_ATTEMPTS = 1;
#endif

// Starts the program with dir as current folder and env applied, waits for it, and returns its
// exit code and both captured streams.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const TempDir& dir, const EnvChanges& env)
{
    // The captures get a folder of their own, so that dir.names() lists no files of the harness.
    fs::path capture = fresh_folder("chain-capture-");
    RunOptions options;
    options.stdin_path = NULL_DEVICE_PATH;
    options.stdout_path = path_text(capture / "stdout");
    options.stderr_path = path_text(capture / "stderr");
    RunResult result;
    {
        // These two live only in this block: folder and environment are restored, in that order,
        // before the captures are read.
        EnvScope env_scope(env);
        CwdScope cwd_scope(dir.root());
        // Under load, wine now and then fails to start a process
        // (CreateProcess ends with ERROR_INTERNAL_ERROR).  The programs the
        // tests run always exist, so a start that failed is tried again.
        for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
            // The current folder has already changed, so a relative program path would be resolved
            // against dir.
            result = program_run(path_text(fs::absolute(program)), args, options);
            if (result.status != RUN_FAILED) break;
        }
    }
    ProgramRun run;
    // -1 stands for any end other than a normal exit.
    run.exit_code = result.status == RUN_EXITED ? result.exit_code : -1;
    run.out = read_captured(capture / "stdout");
    run.err = read_captured(capture / "stderr");
    std::error_code ignored;
    fs::remove_all(capture, ignored);
    return run;
}

// Runs body in a second thread and waits for it. In time, the call returns or rethrows what body
// threw; too late, the whole test process ends with code 124.
void within_time_limit(int seconds, const std::string& what, const std::function<void()>& body)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread runner([&body, &done] {
        try {
            body();
            done.set_value();
        } catch (...) {
            // An exception leaving a thread function would terminate the process, so it travels
            // through the promise to the waiting thread.
            done.set_exception(std::current_exception());
        }
    });
    if (finished.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "\n%s did not finish within %d s: a hang; the tests stop here.\n",
                     what.c_str(), seconds);
        std::fflush(stderr);
        // A hung thread can be neither joined nor stopped, and it still refers to this function's
        // locals, so the process ends at once without running destructors. That is why stderr is
        // flushed by hand first.
        std::_Exit(124);
    }
    // Join comes before get: get may throw, and destroying a thread that is still joinable would
    // terminate the process.
    runner.join();
    finished.get();
}
