// files_win32.cpp -- file names and text files on the platform the chain was
// written for.
//
// Here the rules the programs rely on are the system's own: names ignore
// letter case and a trailing dot, and the C runtime's text mode turns CR LF
// into LF on reading and LF into CR LF on writing.  So the layer is thin:
// file_open hands the mode to fopen, with an explicit "t" when the caller
// asked for text, so that a runtime whose default mode is binary still
// translates, and does the exclusive creation of "x" itself.
#include "platform.h"
#include "files_os.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

const char* const NULL_DEVICE_PATH = "NUL";

namespace {

bool mode_is_binary(const char* mode)
{
    return std::strchr(mode, 'b') != nullptr;
}

bool mode_reads_only(const char* mode)
{
    return mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
}

// The beginning of the full name of a device ("CON" is "\\.\CON").
const char* const DEVICE_PREFIX = "\\\\.\\";

bool is_device(const std::string& full_name)
{
    return full_name.compare(0, std::strlen(DEVICE_PREFIX), DEVICE_PREFIX) == 0;
}

bool is_null_device(const std::string& full_name)
{
    return is_device(full_name) &&
           _stricmp(full_name.c_str() + std::strlen(DEVICE_PREFIX), NULL_DEVICE_PATH) == 0;
}

// The beginning of the full name of a named pipe.
const char* const PIPE_PREFIX = "\\\\.\\pipe\\";

bool is_pipe_name(const std::string& full_name)
{
    return _strnicmp(full_name.c_str(), PIPE_PREFIX, std::strlen(PIPE_PREFIX)) == 0;
}

// A name in the system's code page as the wide text the system's own calls
// take; empty when it does not convert.
std::wstring wide_name(const std::string& name)
{
    const int length = ::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::vector<wchar_t> wide(static_cast<std::size_t>(length));
    if (::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), length) != length) return std::wstring();
    return std::wstring(wide.data());
}

}  // namespace

// The full name the system gives path: trailing dots dropped, "." and ".."
// taken out, relative names made absolute.  Letter case is left as given,
// since the system matches it either way.
std::string file_resolve_name(const std::string& path)
{
    if (path.empty()) return std::string();
    DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::vector<char> buffer(needed + 1);
    DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()),
                                      buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) return path;
    return std::string(buffer.data(), length);
}

FilePtr file_open(const char* path, const char* mode)
{
    FilePtr none(nullptr, std::fclose);
    if (!path[0]) return none;
    if (file_is_directory(path)) {
        errno = EISDIR;
        return none;
    }
    // A name read as an input must stand for a file on disk, a pipe (which
    // ends when its writer closes it) or the null device: a console or a
    // serial port never ends, and a reader that goes on to the end would
    // wait or read forever.
    const bool input = mode_reads_only(mode);
    const std::string full_name = file_resolve_name(path);
    if (input && is_device(full_name) && !is_null_device(full_name) && !is_pipe_name(full_name)) {
        errno = EINVAL;
        return none;
    }
    std::string crt_mode;
    for (const char* c = mode; *c; ++c) {
        if (*c != 'x') crt_mode += *c;
    }
    if (!mode_is_binary(mode) && !std::strchr(mode, 't')) crt_mode += 't';
    FilePtr file(nullptr, std::fclose);
    if (std::strchr(mode, 'x')) {
        // "x": the file must not exist yet.  The C runtime's fopen knows no
        // "x", so the file is created exclusively and then given a stream.
        int flags = _O_CREAT | _O_EXCL | (std::strchr(mode, '+') ? _O_RDWR : _O_WRONLY) |
                    (mode_is_binary(mode) ? _O_BINARY : _O_TEXT);
        int fd = ::_open(path, flags, _S_IREAD | _S_IWRITE);
        if (fd < 0) return none;
        file.reset(::_fdopen(fd, crt_mode.c_str()));
        if (!file) {
            ::_close(fd);
            return none;
        }
    } else {
        file.reset(std::fopen(path, crt_mode.c_str()));
    }
    if (file && input && !is_null_device(full_name)) {
        HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file.get())));
        const DWORD type = ::GetFileType(handle);
        if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
            errno = EINVAL;
            return none;
        }
    }
    return file;
}

std::int64_t file_size(std::FILE* file)
{
    struct _stati64 info;
    int fd = ::_fileno(file);
    if (fd < 0 || ::_fstati64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

int file_seek(std::FILE* file, std::int64_t offset)
{
    return ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0 ? 1 : 0;
}

int file_remove(const char* path)
{
    if (!path[0] || file_is_directory(path)) return 0;
    return ::DeleteFileA(path) ? 1 : 0;
}

int file_is_pipe(const char* path)
{
    return path[0] && is_pipe_name(file_resolve_name(path)) ? 1 : 0;
}

int stream_is_terminal(std::FILE* stream)
{
    return ::_isatty(::_fileno(stream)) ? 1 : 0;
}

int file_is_directory(const char* path)
{
    DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

// A device (the null device, a console, a pipe) is written in place; a file
// marked read-only stays refused, as opening it for writing would.
int output_target_find(const char* path, std::string& final_name, int& in_place)
{
    in_place = 0;
    if (!path[0]) return 0;
    final_name = file_resolve_name(path);
    if (is_device(final_name)) {
        in_place = 1;
        return 1;
    }
    const DWORD attributes = ::GetFileAttributesA(final_name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return 0;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        errno = EACCES;
        return 0;
    }
    return 1;
}

// cmd.exe reads a batch file in the console's code page, which differs
// from the code page of the programs' arguments and files ("\xEB" of code
// page 1252 is "\x89" of code page 850).
std::string batch_text_encode(const std::string& text)
{
    const std::wstring wide = wide_name(text);
    if (wide.empty()) return text;
    UINT code_page = ::GetConsoleOutputCP();
    if (code_page == 0) code_page = CP_OEMCP;
    const int size = ::WideCharToMultiByte(code_page, 0, wide.c_str(), -1, nullptr, 0, "?", nullptr);
    if (size <= 0) return text;
    std::vector<char> encoded(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(code_page, 0, wide.c_str(), -1, encoded.data(), size, "?", nullptr);
    return std::string(encoded.data());
}

int file_replace(const std::string& from, const std::string& to)
{
    const std::wstring wide_from = wide_name(from);
    const std::wstring wide_to = wide_name(to);
    if (wide_from.empty() || wide_to.empty()) return 0;
    return ::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 1
               : 0;
}

// The separators are searched for letter by letter, as a trail byte of a
// letter of a double-byte code page may be a backslash.
void file_name_split(const std::string& path, std::string& folder, std::string& name)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '\\' || c == '/' || c == ':') start = i + 1;
        else if (::IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size()) ++i;
    }
    folder = path.substr(0, start);
    name = path.substr(start);
}

// The C runtime opens a file for others to read and write but not to
// delete, so that a living writer's temporary file cannot be removed; the
// permission bits are the read-only mark, which a replaced output never
// carries.
int file_create_new(const char* name, const char* mode, const std::string&, const char*, FilePtr& file)
{
    const int flags = _O_CREAT | _O_EXCL | _O_NOINHERIT | (std::strchr(mode, '+') ? _O_RDWR : _O_WRONLY) |
                      (mode_is_binary(mode) ? _O_BINARY : _O_TEXT);
    const int fd = ::_open(name, flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return 0;
    std::string crt_mode;
    for (const char* c = mode; *c; ++c) {
        if (*c != 'x') crt_mode += *c;
    }
    if (!mode_is_binary(mode) && !std::strchr(mode, 't')) crt_mode += 't';
    file.reset(::_fdopen(fd, crt_mode.c_str()));
    if (file) return 1;
    ::_close(fd);
    ::DeleteFileA(name);
    errno = ENOMEM;
    return 0;
}

void file_unlink_now(const char* name)
{
    ::DeleteFileA(name);
}

// A file still open in a living writer refuses to be deleted.
void output_leftovers_remove(const std::string& final_name)
{
    std::string folder;
    std::string name;
    file_name_split(final_name, folder, name);
    const std::string pattern = folder + "." + name + ".*.part";
    WIN32_FIND_DATAA entry;
    HANDLE search = ::FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now_time;
    ::GetSystemTimeAsFileTime(&now_time);
    const std::uint64_t now = (static_cast<std::uint64_t>(now_time.dwHighDateTime) << 32) | now_time.dwLowDateTime;
    constexpr std::uint64_t TICKS_PER_SECOND = 10000000;  // FILETIME counts 100 ns
    std::vector<std::string> found;
    do {
        if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (!output_temp_name_matches(entry.cFileName, name)) continue;
        const std::uint64_t written =
            (static_cast<std::uint64_t>(entry.ftLastWriteTime.dwHighDateTime) << 32) | entry.ftLastWriteTime.dwLowDateTime;
        if (now < written || now - written < OUTPUT_LEFTOVER_AGE_SECONDS * TICKS_PER_SECOND) continue;
        found.push_back(folder + entry.cFileName);
    } while (::FindNextFileA(search, &entry));
    ::FindClose(search);
    for (const std::string& path : found) {
        if (!output_temp_is_ours(path.c_str())) ::DeleteFileA(path.c_str());
    }
}

// Two names of one file: the same volume and the same file index.
int file_same(const char* a, const char* b)
{
    if (!a[0] || !b[0] || file_is_directory(a)) return 0;
    BY_HANDLE_FILE_INFORMATION info[2];
    const char* names[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        HANDLE handle = ::CreateFileA(names[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return 0;
        const BOOL known = ::GetFileInformationByHandle(handle, &info[i]) && ::GetFileType(handle) == FILE_TYPE_DISK;
        ::CloseHandle(handle);
        if (!known) return 0;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
                   info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow
               ? 1
               : 0;
}

// A full disk already fails a write here; there are no signals to catch.
void output_guards_install()
{
}

OutputSignalHold::OutputSignalHold()
{
}

OutputSignalHold::~OutputSignalHold()
{
}

int stream_binary(std::FILE* stream)
{
    return _setmode(_fileno(stream), _O_BINARY) != -1 ? 1 : 0;
}
