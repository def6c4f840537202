// files_posix.cpp -- file names and text files as the chain's platform has them.
//
// Names: a trailing dot is not part of a name ("elevation." is "elevation"),
// and a name that does not exist in the given letter case stands for an
// existing one that differs only in case, in the same folder.  A created
// file gets the name as given, without its trailing dots.
//
// Text: reading turns a carriage return directly before a line feed into the
// line feed alone; writing puts a carriage return before every line feed.
// Text streams are stdio streams with a translating layer under them, so the
// programs use fgets, fprintf and fread on them as on any other stream.
#include "platform.h"
#include "files_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const char* const NULL_DEVICE_PATH = "/dev/null";

namespace {

// Raw bytes moved per read of the underlying file by a text stream.
constexpr std::size_t TEXT_CHUNK_SIZE = 64 * 1024;

bool path_exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool same_name_ignoring_case(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return *a == *b;
}

// The entry of folder whose name equals name but for letter case; the first
// in byte order when there are several, so the choice does not depend on the
// order in which the folder lists them.
std::string find_ignoring_case(const std::string& folder, const std::string& name)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                            ::closedir);
    if (!dir) return std::string();
    std::string best;
    while (dirent* entry = ::readdir(dir.get())) {
        if (same_name_ignoring_case(entry->d_name, name.c_str())) {
            if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
        }
    }
    return best;
}

// A text stream over a binary one: the state of the translation.
struct TextStream {
    std::FILE* raw;
    bool pending_cr;  // a carriage return read last, not yet handed out
    std::vector<char> chunk;
};

ssize_t text_read(void* cookie, char* buffer, size_t size)
{
    TextStream* text = static_cast<TextStream*>(cookie);
    if (size == 0) return 0;
    if (text->pending_cr) {
        // The carriage return that ended the last chunk: a line feed after it
        // makes the pair one line end.
        text->pending_cr = false;
        int next = std::fgetc(text->raw);
        if (next == '\n') {
            buffer[0] = '\n';
        } else {
            buffer[0] = '\r';
            if (next != EOF) std::ungetc(next, text->raw);
        }
        return 1;
    }
    size_t out = 0;
    while (out == 0) {
        size_t want = std::min(size, TEXT_CHUNK_SIZE);
        if (text->chunk.size() < want) text->chunk.resize(want);
        size_t got = std::fread(text->chunk.data(), 1, want, text->raw);
        if (got == 0) return std::ferror(text->raw) ? -1 : 0;
        for (size_t i = 0; i < got; ++i) {
            char c = text->chunk[i];
            if (c != '\r') {
                buffer[out++] = c;
            } else if (i + 1 == got) {
                text->pending_cr = true;
            } else if (text->chunk[i + 1] != '\n') {
                buffer[out++] = '\r';
            }
        }
        if (out == 0 && text->pending_cr) return text_read(cookie, buffer, size);
    }
    return static_cast<ssize_t>(out);
}

ssize_t text_write(void* cookie, const char* buffer, size_t size)
{
    TextStream* text = static_cast<TextStream*>(cookie);
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (buffer[i] != '\n') continue;
        if (std::fwrite(buffer + start, 1, i - start, text->raw) != i - start) return -1;
        if (std::fwrite("\r\n", 1, 2, text->raw) != 2) return -1;
        start = i + 1;
    }
    if (std::fwrite(buffer + start, 1, size - start, text->raw) != size - start) return -1;
    return static_cast<ssize_t>(size);
}

// Positions of a text stream are positions in the file on disk.
int text_seek(void* cookie, off64_t* offset, int whence)
{
    TextStream* text = static_cast<TextStream*>(cookie);
    text->pending_cr = false;
    if (std::fflush(text->raw) != 0) return -1;
    if (::fseeko(text->raw, *offset, whence) != 0) return -1;
    *offset = ::ftello(text->raw);
    return *offset < 0 ? -1 : 0;
}

int text_close(void* cookie)
{
    std::unique_ptr<TextStream> text(static_cast<TextStream*>(cookie));
    return std::fclose(text->raw);
}

bool mode_is_binary(const char* mode)
{
    return std::strchr(mode, 'b') != nullptr;
}

bool mode_reads_only(const char* mode)
{
    return mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
}

// A name read as an input must stand for a regular file, a pipe (which ends
// when its writer closes it) or the null device: a terminal or a device such
// as /dev/zero never ends, and a reader that goes on to the end would wait
// or read (and write) forever.  A name that does not exist is left to fopen
// to report.
bool readable_input(const std::string& name)
{
    struct stat info;
    if (::stat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) return true;
    struct stat null_device;
    return S_ISCHR(info.st_mode) && ::stat(NULL_DEVICE_PATH, &null_device) == 0 &&
           info.st_rdev == null_device.st_rdev;
}

// The permission bits a replaced output keeps: read, write and execute for
// owner, group and others (not set-user-ID and the like).
constexpr mode_t PERMISSION_BITS = 0777;

// The signals that end a program while its output may be open.
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void output_signal_end(int signal_number)
{
    output_pending_remove_all();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

std::string file_resolve_name(const std::string& path)
{
    std::string resolved;
    std::size_t start = 0;
    if (!path.empty() && path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        bool last = end == std::string::npos;
        if (last) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part != "." && part != "..") {
            while (!part.empty() && part.back() == '.') part.pop_back();
        }
        if (!part.empty()) {
            std::string folder = resolved;
            std::string candidate = folder + part;
            if (!path_exists(candidate)) {
                std::string found = find_ignoring_case(folder, part);
                if (!found.empty()) candidate = folder + found;
            }
            resolved = candidate;
            if (!last) resolved += '/';
        } else if (!last && resolved.empty()) {
            resolved = "./";
        }
        if (last) break;
        start = end + 1;
    }
    return resolved;
}

FilePtr file_open(const char* path, const char* mode)
{
    FilePtr none(nullptr, std::fclose);
    std::string name = file_resolve_name(path);
    if (name.empty()) return none;
    if (file_is_directory(name.c_str())) {
        errno = EISDIR;
        return none;
    }
    if (mode_reads_only(mode) && !readable_input(name)) {
        errno = EINVAL;
        return none;
    }
    std::string raw_mode = mode;
    if (!mode_is_binary(mode)) raw_mode += 'b';
    std::FILE* raw = std::fopen(name.c_str(), raw_mode.c_str());
    if (!raw) return none;
    if (mode_is_binary(mode)) return FilePtr(raw, std::fclose);

    auto text = std::make_unique<TextStream>(TextStream{raw, false, {}});
    cookie_io_functions_t functions = {};
    functions.read = text_read;
    if (!mode_reads_only(mode)) functions.write = text_write;
    functions.seek = text_seek;
    functions.close = text_close;
    std::FILE* stream = ::fopencookie(text.get(), mode, functions);
    if (!stream) {
        std::fclose(raw);
        return none;
    }
    text.release();  // the stream owns it now; text_close frees it
    return FilePtr(stream, std::fclose);
}

std::int64_t file_size(std::FILE* file)
{
    struct stat info;
    int fd = ::fileno(file);
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

int file_seek(std::FILE* file, std::int64_t offset)
{
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 ? 1 : 0;
}

int file_remove(const char* path)
{
    std::string name = file_resolve_name(path);
    if (name.empty() || file_is_directory(name.c_str())) return 0;
    return ::unlink(name.c_str()) == 0 ? 1 : 0;
}

int file_is_directory(const char* path)
{
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int file_is_pipe(const char* path)
{
    struct stat info;
    const std::string name = file_resolve_name(path);
    return !name.empty() && ::stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode) ? 1 : 0;
}

int output_target_find(const char* path, std::string& final_name, int& in_place)
{
    final_name = file_resolve_name(path);
    in_place = 0;
    if (final_name.empty()) return 0;
    struct stat info;
    if (::stat(final_name.c_str(), &info) != 0) return 1;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return 0;
    }
    if (!S_ISREG(info.st_mode)) {
        in_place = 1;
        return 1;
    }
    // A link is written through: the file it names is replaced, the link
    // stays.  A file this program may not write stays refused, as opening
    // it for writing would.
    char target[PATH_MAX];
    if (::realpath(final_name.c_str(), target)) final_name = target;
    const int fd = ::open(final_name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    ::close(fd);
    return 1;
}

int file_permissions_copy(const std::string& from, const std::string& to)
{
    struct stat info;
    if (::stat(from.c_str(), &info) != 0) return errno == ENOENT ? 1 : 0;
    return ::chmod(to.c_str(), info.st_mode & PERMISSION_BITS) == 0 ? 1 : 0;
}

int file_replace(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? 1 : 0;
}

// A signal that the program's caller set to be ignored stays ignored.
void output_guards_install()
{
    std::signal(SIGXFSZ, SIG_IGN);
    for (int signal_number : ENDING_SIGNALS) {
        struct sigaction current;
        if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction ending = {};
        ending.sa_handler = output_signal_end;
        sigemptyset(&ending.sa_mask);
        ::sigaction(signal_number, &ending, nullptr);
    }
}

int stream_binary(std::FILE*)
{
    // POSIX streams carry bytes as they are.
    return 1;
}
