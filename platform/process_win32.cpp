// process_win32.cpp -- starting a program by name with the platform's own
// calls.
//
// A program named without a folder is looked for in the folder of the
// running program, then in the current folder, then along PATH; a name
// without an extension gets ".exe" (SearchPath's rule).  The argument list
// becomes one command line, quoted so that the C runtime of the child splits
// it back into exactly the given arguments, and CreateProcess starts the
// program with no shell in between.  A batch file is refused: CreateProcess
// would hand it to the command interpreter, whose own parsing of the command
// line no quoting can make exact.
//
// The program runs in a job object of its run, closed when the run ends or
// when this process ends however it ends (the system closes its handles):
// closing it ends every process still in it, so no program a killed job
// started outlives it.  Where the system refuses the job object, the
// program runs without one.
#include "platform.h"

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

const char* const DEFAULT_COMMAND_INTERPRETER = "cmd.exe";

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const
    {
        if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using HandlePtr = std::unique_ptr<std::remove_pointer<HANDLE>::type, HandleCloser>;

bool is_program(const std::string& path)
{
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool has_folder(const std::string& name)
{
    return name.find_first_of("\\/:") != std::string::npos;
}

// 1 when the last part of name holds a dot, so SearchPath adds no ".exe".
bool has_extension(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && name.find_first_of("\\/:", dot) == std::string::npos;
}

std::string lower_case(std::string text)
{
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

bool is_batch_file(const std::string& path)
{
    if (path.size() < 4) return false;
    std::string tail = lower_case(path.substr(path.size() - 4));
    return tail == ".bat" || tail == ".cmd";
}

std::string full_path(const std::string& path)
{
    DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::vector<char> buffer(needed + 1);
    DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()),
                                      buffer.data(), nullptr);
    return length == 0 || length >= buffer.size() ? path : std::string(buffer.data(), length);
}

// One argument as the C runtime reads it back: bare when it holds no white
// space and no double quote, else between double quotes, with every double
// quote escaped by a backslash and the backslashes before a double quote
// (or before the closing one) doubled.
void append_quoted(std::string& line, const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') line.append(backslashes * 2 + 1, '\\');
        else line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

// The child's end of one standard stream: a file opened for it, or a copy of
// this process's own stream, both inheritable.
HandlePtr child_stream(DWORD own, const std::string& path, DWORD access, DWORD creation, bool append)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!path.empty()) {
        HANDLE file = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return HandlePtr(nullptr);
        if (append) {
            LARGE_INTEGER end = {};
            ::SetFilePointerEx(file, end, nullptr, FILE_END);
        }
        return HandlePtr(file);
    }
    HANDLE mine = ::GetStdHandle(own);
    HANDLE copy = nullptr;
    if (mine && mine != INVALID_HANDLE_VALUE) {
        ::DuplicateHandle(::GetCurrentProcess(), mine, ::GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS);
    }
    // A stream this process does not have stays closed in the child too.
    return HandlePtr(copy ? copy : INVALID_HANDLE_VALUE);
}

// A job object whose processes all end when its last handle is closed;
// empty when the system refuses one.
HandlePtr run_job_create()
{
    HandlePtr job(::CreateJobObjectA(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        job.reset();
    }
    return job;
}

}  // namespace

std::string program_own_folder()
{
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) {
            std::string path(buffer.data(), length);
            std::size_t slash = path.find_last_of("\\/");
            return slash == std::string::npos ? std::string() : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

int program_path_prepend(const std::string& folder)
{
    if (folder.empty()) return 0;
    std::string path = folder;
    DWORD length = ::GetEnvironmentVariableA("PATH", nullptr, 0);
    if (length > 0) {
        std::vector<char> old(length);
        DWORD got = ::GetEnvironmentVariableA("PATH", old.data(), length);
        if (got > 0 && got < length) path += ";" + std::string(old.data(), got);
    }
    return ::SetEnvironmentVariableA("PATH", path.c_str()) ? 1 : 0;
}

std::string program_find(const std::string& name)
{
    if (name.empty()) return std::string();
    if (has_folder(name)) {
        if (is_program(name)) return full_path(name);
        if (!has_extension(name) && is_program(name + ".exe")) return full_path(name + ".exe");
        return std::string();
    }
    std::string folders = program_own_folder() + ";.";
    DWORD path_length = ::GetEnvironmentVariableA("PATH", nullptr, 0);
    if (path_length > 0) {
        std::vector<char> path(path_length);
        DWORD got = ::GetEnvironmentVariableA("PATH", path.data(), path_length);
        if (got > 0 && got < path_length) folders += ";" + std::string(path.data(), got);
    }
    std::vector<char> found(MAX_PATH);
    for (;;) {
        DWORD length = ::SearchPathA(folders.c_str(), name.c_str(), ".exe",
                                     static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (length == 0) return std::string();
        if (length < found.size()) {
            std::string path(found.data(), length);
            return is_program(path) ? path : std::string();
        }
        found.resize(length + 1);
    }
}

RunResult program_run(const std::string& name, const std::vector<std::string>& args,
                      const RunOptions& options)
{
    std::string path = program_find(name);
    if (path.empty()) return RunResult{RUN_NOT_FOUND, 0};
    if (is_batch_file(path)) return RunResult{RUN_FAILED, 0};

    // The program's own name, as the first word: a file name holds no double
    // quote, so plain quotes around it are enough.
    std::string line = "\"" + name + "\"";
    for (const std::string& arg : args) {
        line += ' ';
        append_quoted(line, arg);
    }
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');

    // The child's three standard streams, always handed over explicitly: a
    // stream this process has redirected reaches the child only as an
    // inherited handle.  Those three handles are the only ones it inherits,
    // so no file this process holds open stays open in the child.
    HandlePtr in = child_stream(STD_INPUT_HANDLE, options.stdin_path, GENERIC_READ, OPEN_EXISTING, false);
    HandlePtr out = child_stream(STD_OUTPUT_HANDLE, options.stdout_path, GENERIC_WRITE,
                                 options.stdout_append ? OPEN_ALWAYS : CREATE_ALWAYS,
                                 options.stdout_append);
    HandlePtr err = child_stream(STD_ERROR_HANDLE, options.stderr_path, GENERIC_WRITE, CREATE_ALWAYS, false);
    if (!in || !out || !err) return RunResult{RUN_FAILED, 0};
    std::vector<HANDLE> inherited;
    for (HANDLE handle : {in.get(), out.get(), err.get()}) {
        if (handle != INVALID_HANDLE_VALUE) inherited.push_back(handle);
    }

    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_storage(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return RunResult{RUN_FAILED, 0};
    std::unique_ptr<std::remove_pointer<LPPROC_THREAD_ATTRIBUTE_LIST>::type,
                    void (*)(LPPROC_THREAD_ATTRIBUTE_LIST)>
        attributes_guard(attributes, ::DeleteProcThreadAttributeList);
    if (!inherited.empty() &&
        !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        return RunResult{RUN_FAILED, 0};
    }

    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in.get();
    startup.StartupInfo.hStdOutput = out.get();
    startup.StartupInfo.hStdError = err.get();
    startup.lpAttributeList = attributes;

    HandlePtr job = run_job_create();
    PROCESS_INFORMATION child = {};
    if (!::CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                          EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr, &startup.StartupInfo,
                          &child)) {
        return RunResult{RUN_FAILED, 0};
    }
    HandlePtr process(child.hProcess);
    HandlePtr thread(child.hThread);
    if (job) ::AssignProcessToJobObject(job.get(), process.get());
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        ::TerminateProcess(process.get(), 1);
        return RunResult{RUN_FAILED, 0};
    }
    in.reset();
    out.reset();
    err.reset();

    DWORD code = 0;
    if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process.get(), &code)) {
        return RunResult{RUN_FAILED, 0};
    }
    return RunResult{RUN_EXITED, static_cast<int>(code)};
}
