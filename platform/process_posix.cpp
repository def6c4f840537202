// process_posix.cpp -- starting a program by name, as the chain's platform does.
//
// A program is named without a folder and found in the folder of the running
// program, then in the current folder, then along PATH; a name ending in
// ".exe" that is not found also finds the name without it.  It is started
// with an argument list and no shell in between, so every argument reaches it
// exactly as given, and the caller waits for its end.
#include "platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

const char* const DEFAULT_COMMAND_INTERPRETER = "jobcmd";

namespace {

bool is_program(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The folder that holds the running program, with a trailing slash.
std::string own_folder()
{
    std::vector<char> buffer(4096);
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return std::string();
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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

// Points one standard stream of the child at a file, or leaves it alone.
bool redirect(posix_spawn_file_actions_t& actions, int fd, const std::string& path, int flags)
{
    if (path.empty()) return true;
    return posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), flags, 0666) == 0;
}

}  // namespace

std::string program_find(const std::string& name)
{
    if (name.empty()) return std::string();
    if (name.find('/') != std::string::npos) return find_in(std::string(), name);
    std::string found = find_in(own_folder(), name);
    if (found.empty()) found = find_in("./", name);
    const char* search = std::getenv("PATH");
    std::string dirs = search ? search : "";
    std::size_t start = 0;
    while (found.empty() && start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) found = find_in(dir + "/", name);
        start = end + 1;
    }
    return found;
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out_flags = O_WRONLY | O_CREAT | (options.stdout_append ? O_APPEND : O_TRUNC);
    bool ready = redirect(actions, 0, options.stdin_path, O_RDONLY) &&
                 redirect(actions, 1, options.stdout_path, out_flags) &&
                 redirect(actions, 2, options.stderr_path, O_WRONLY | O_CREAT | O_TRUNC);
    pid_t child = 0;
    int started = ready ? ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ)
                        : EINVAL;
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return RunResult{RUN_FAILED, 0};

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return RunResult{RUN_FAILED, 0};
    }
    if (WIFEXITED(status)) return RunResult{RUN_EXITED, WEXITSTATUS(status)};
    return RunResult{RUN_EXITED, 128 + WTERMSIG(status)};
}
