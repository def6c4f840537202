// process_posix.cpp -- starting a program by name, as the chain's platform does.
//
// A program is named without a folder and found in the folder of the running
// program, then along PATH; never in the current folder, where anyone who
// may write to a job's folder could plant a program of a name the job runs.
// A name ending in ".exe" that is not found also finds the name without it.
// It is started with an argument list and no shell in between, so every
// argument reaches it exactly as given, and the caller waits for its end.
//
// A stopped caller stops what it started: SIGINT, SIGTERM or SIGHUP arriving
// while the program runs is passed on to it, and once it has ended the
// signal is raised again here under its earlier disposition, so the caller
// ends as the signal would have ended it (after its own clean-up handler,
// where it has one).  A signal the caller ignores stays ignored, by both.
// On Linux the program also gets SIGTERM when the caller dies without
// passing anything on (SIGKILL), so no program of a killed job outlives it.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

const char* const DEFAULT_COMMAND_INTERPRETER = "jobcmd";

namespace {

// The signals passed on to a running program.
const int PASSED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int PASSED_SIGNAL_COUNT = sizeof PASSED_SIGNALS / sizeof PASSED_SIGNALS[0];

// The exit code of a child whose program could not be started; the parent
// learns the real cause through the start pipe.
constexpr int START_FAILED_EXIT = 127;

// The program running now, and the signal that arrived while it ran: the
// handler reads and writes only these.
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t stop_signal = 0;

void stop_pass_on(int signal_number)
{
    stop_signal = signal_number;
    const pid_t child = static_cast<pid_t>(running_child);
    if (child > 0) ::kill(child, signal_number);
}

// The signal handling of one run: the passing handlers while the program
// runs, the earlier dispositions put back afterwards on every way out.
class StopGuard {
public:
    StopGuard()
    {
        sigset_t passed;
        sigemptyset(&passed);
        for (int signal_number : PASSED_SIGNALS) sigaddset(&passed, signal_number);
        // Blocked until the child is known, so that no signal goes unpassed.
        ::pthread_sigmask(SIG_BLOCK, &passed, &old_mask_);
        stop_signal = 0;
        for (int i = 0; i < PASSED_SIGNAL_COUNT; ++i) {
            installed_[i] = false;
            if (::sigaction(PASSED_SIGNALS[i], nullptr, &old_actions_[i]) != 0) continue;
            if (old_actions_[i].sa_handler == SIG_IGN) continue;
            struct sigaction passing = {};
            passing.sa_handler = stop_pass_on;
            sigemptyset(&passing.sa_mask);
            installed_[i] = ::sigaction(PASSED_SIGNALS[i], &passing, nullptr) == 0;
        }
    }
    ~StopGuard()
    {
        running_child = 0;
        restore();
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    StopGuard(const StopGuard&) = delete;
    StopGuard& operator=(const StopGuard&) = delete;

    // The child's side, between fork and exec: the caller's dispositions
    // and mask (only calls that are safe there).
    void child_restore() const
    {
        restore();
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    void child_started(pid_t child) const
    {
        running_child = child;
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        const int early = stop_signal;
        if (early != 0) ::kill(child, early);
    }
    // After the child has ended: the signal that stopped the run, raised
    // again under the caller's own disposition.
    void stop_raise()
    {
        const int received = stop_signal;
        running_child = 0;
        restore();
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        if (received != 0) ::raise(received);
    }

private:
    void restore() const
    {
        for (int i = 0; i < PASSED_SIGNAL_COUNT; ++i) {
            if (installed_[i]) ::sigaction(PASSED_SIGNALS[i], &old_actions_[i], nullptr);
        }
    }
    sigset_t old_mask_;
    struct sigaction old_actions_[PASSED_SIGNAL_COUNT];
    bool installed_[PASSED_SIGNAL_COUNT];
};

bool is_program(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool ends_with_exe(const std::string& name)
{
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".exe";
}

// The program that folder + name stands for under the file-name rules.
std::string find_in(const std::string& folder, const std::string& name)
{
    std::string path = file_resolve_name(folder + name);
    if (is_program(path)) return path;
    if (ends_with_exe(name)) {
        path = file_resolve_name(folder + name.substr(0, name.size() - 4));
        if (is_program(path)) return path;
    }
    return std::string();
}

// One standard stream of the child, in the child: the file it is pointed
// at, or the caller's own.  Only calls that are safe between fork and exec.
bool child_redirect(int fd, const char* path, int flags)
{
    if (!path) return true;
    int opened = ::open(path, flags | O_CLOEXEC, 0666);
    if (opened < 0) return false;
    bool moved = ::dup2(opened, fd) == fd;
    ::close(opened);
    return moved;
}

const char* path_or_null(const std::string& path)
{
    return path.empty() ? nullptr : path.c_str();
}

// In the child: its streams, its signals, its end with the caller's end,
// then the program.  Writes errno to the start pipe when it cannot start.
[[noreturn]] void child_exec(const StopGuard& guard, pid_t parent, int start_pipe, const char* path,
                             char* const* argv, const char* in, const char* out, int out_flags,
                             const char* err)
{
    guard.child_restore();
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The caller died before the line above: the child goes too.
    if (::getppid() != parent) ::_exit(START_FAILED_EXIT);
#else
    (void)parent;
#endif
    if (child_redirect(0, in, O_RDONLY) && child_redirect(1, out, out_flags) &&
        child_redirect(2, err, O_WRONLY | O_CREAT | O_TRUNC)) {
        ::execve(path, argv, environ);
    }
    int error = errno;
    ssize_t ignored = ::write(start_pipe, &error, sizeof error);
    (void)ignored;
    ::_exit(START_FAILED_EXIT);
}

}  // namespace

std::string program_own_folder()
{
    std::vector<char> buffer(4096);
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return std::string();
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string program_find(const std::string& name)
{
    if (name.empty()) return std::string();
    if (name.find('/') != std::string::npos) return find_in(std::string(), name);
    std::string own = program_own_folder();
    std::string found = own.empty() ? std::string() : find_in(own + "/", name);
    const char* search = std::getenv("PATH");
    std::string dirs = search ? search : "";
    std::size_t start = 0;
    while (found.empty() && start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty entry would mean the current folder.
        if (!dir.empty()) found = find_in(dir + "/", name);
        start = end + 1;
    }
    return found;
}

int program_path_prepend(const std::string& folder)
{
    if (folder.empty()) return 0;
    const char* old = std::getenv("PATH");
    std::string path = folder;
    if (old && *old) path += ':' + std::string(old);
    return ::setenv("PATH", path.c_str(), 1) == 0 ? 1 : 0;
}

RunResult program_run(const std::string& name, const std::vector<std::string>& args,
                      const RunOptions& options)
{
    std::string path = program_find(name);
    if (path.empty()) return RunResult{RUN_NOT_FOUND, 0};

    std::vector<std::string> words;
    words.push_back(name);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const int out_flags = O_WRONLY | O_CREAT | (options.stdout_append ? O_APPEND : O_TRUNC);

    // The child reports a failed start through this pipe, which its exec
    // closes.
    int start_pipe[2];
    if (::pipe2(start_pipe, O_CLOEXEC) != 0) return RunResult{RUN_FAILED, 0};
    StopGuard guard;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(start_pipe[0]);
        child_exec(guard, parent, start_pipe[1], path.c_str(), argv.data(), path_or_null(options.stdin_path),
                   path_or_null(options.stdout_path), out_flags, path_or_null(options.stderr_path));
    }
    ::close(start_pipe[1]);
    if (child < 0) {
        ::close(start_pipe[0]);
        return RunResult{RUN_FAILED, 0};
    }
    guard.child_started(child);

    int start_error = 0;
    ssize_t got;
    while ((got = ::read(start_pipe[0], &start_error, sizeof start_error)) < 0 && errno == EINTR) {
    }
    ::close(start_pipe[0]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return RunResult{RUN_FAILED, 0};
    }
    guard.stop_raise();
    if (got > 0) return RunResult{RUN_FAILED, 0};
    if (WIFEXITED(status)) return RunResult{RUN_EXITED, WEXITSTATUS(status)};
    return RunResult{RUN_EXITED, 128 + WTERMSIG(status)};
}
