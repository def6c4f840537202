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
#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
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

// A handler on another thread than the one making an output waits this
// often, this long, for that output to be named in the table.
constexpr int SIGNAL_WAIT_ROUNDS = 1000;
constexpr long SIGNAL_WAIT_NANOSECONDS = 1000000;

// Only async-signal-safe calls: the table's own removal, nanosleep, and
// the default action raised again (it comes once the handler returns, as
// the signal is blocked while it runs).
void output_signal_end(int signal_number)
{
    const int saved_errno = errno;
    for (int round = 0; output_pending_remove_all() > 0 && round < SIGNAL_WAIT_ROUNDS; ++round) {
        const struct timespec pause = {0, SIGNAL_WAIT_NANOSECONDS};
        ::nanosleep(&pause, nullptr);
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
    ::raise(signal_number);
    errno = saved_errno;
}

sigset_t ending_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ENDING_SIGNALS) sigaddset(&set, signal_number);
    return set;
}

int file_hold(int fd);

// Removes the file at path, a temporary file of an output, when a program
// that no longer runs left it: a regular file, old enough, not this
// program's own and held by no one.  It is removed while this process holds
// it.  A file system that keeps no locks keeps such files.
void leftover_remove(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (std::time(nullptr) - info.st_mtime < OUTPUT_LEFTOVER_AGE_SECONDS) return;
    if (output_temp_is_ours(path.c_str())) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino && opened.st_dev == info.st_dev &&
        file_hold(fd)) {
        ::unlink(path.c_str());
    }
    ::close(fd);
}

// A stream of the given mode over raw, a binary stream that it takes over:
// raw itself for a binary mode, a translating text stream over it for a
// text mode.  Null (raw closed) when raw is null or no stream can be made.
FilePtr stream_for_mode(std::FILE* raw, const char* mode)
{
    FilePtr none(nullptr, std::fclose);
    if (!raw) return none;
    if (mode_is_binary(mode)) return FilePtr(raw, std::fclose);
    auto text = std::make_unique<TextStream>(TextStream{raw, false, {}});
    cookie_io_functions_t functions = {};
    functions.read = text_read;
    if (!mode_reads_only(mode)) functions.write = text_write;
    functions.seek = text_seek;
    functions.close = text_close;
    std::string cookie_mode;
    for (const char* c = mode; *c; ++c) {
        if (*c != 'x') cookie_mode += *c;
    }
    std::FILE* stream = ::fopencookie(text.get(), cookie_mode.c_str(), functions);
    if (!stream) {
        std::fclose(raw);
        return none;
    }
    text.release();  // the stream owns it now; text_close frees it
    return FilePtr(stream, std::fclose);
}

// The permission bits a new file gets before the umask takes its share.
constexpr mode_t NEW_FILE_BITS = 0666;
// The bits of a copy whose source cannot be seen: the owner's alone.
constexpr mode_t OWNER_ONLY_BITS = 0600;
// How many links in a row are followed to the file an output names, as the
// system itself follows them.
constexpr int LINK_FOLLOW_MAX = 40;

// Takes hold of the open file fd as this process's own: a lock of the open
// file (not of the process), which ends when the file is closed or the
// process ends however it ends.  1, or 0 when another process holds it or
// the file system keeps no locks.
int file_hold(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 1 : 0;
#else
    return ::fcntl(fd, F_SETLK, &lock) == 0 ? 1 : 0;
#endif
}

// The name a link chain starting at name ends in: name itself when it is no
// link, the last link's target when that does not exist.
std::string link_chain_end(std::string name)
{
    for (int step = 0; step < LINK_FOLLOW_MAX; ++step) {
        struct stat info;
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return name;
        const std::string next(target.data(), static_cast<std::size_t>(length));
        if (!next.empty() && next[0] == '/') {
            name = next;
        } else {
            const std::size_t slash = name.rfind('/');
            name = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + next;
        }
    }
    return name;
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
    return stream_for_mode(std::fopen(name.c_str(), raw_mode.c_str()), mode);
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

int stream_is_terminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) ? 1 : 0;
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
    if (::stat(final_name.c_str(), &info) != 0) {
        // No file yet, or a link to a file that does not exist yet: the
        // link stays and its target is made.
        if (errno != ENOENT) return 0;
        final_name = link_chain_end(final_name);
        return 1;
    }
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
    const int fd = ::open(final_name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    ::close(fd);
    return 1;
}

void file_name_split(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

int file_create_new(const char* name, const char* mode, const std::string& like, const char* limit,
                    FilePtr& file)
{
    mode_t bits = NEW_FILE_BITS;
    mode_t limit_bits = PERMISSION_BITS;
    struct stat info;
    if (limit) limit_bits = ::stat(limit, &info) == 0 ? info.st_mode & PERMISSION_BITS : OWNER_ONLY_BITS;
    const int flags = O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC | (std::strchr(mode, '+') ? O_RDWR : O_WRONLY);
    const int fd = ::open(name, flags, bits & limit_bits);
    if (fd < 0) return 0;
    // The bits of the older file it replaces, within the limit; the umask
    // had its share of a new file's bits already.
    if (::stat(like.c_str(), &info) == 0 && ::fchmod(fd, info.st_mode & PERMISSION_BITS & limit_bits) != 0) {
        ::close(fd);
        ::unlink(name);
        errno = EACCES;
        return 0;
    }
    file_hold(fd);
    std::string raw_mode = std::strchr(mode, '+') ? "w+b" : "wb";
    std::FILE* raw = ::fdopen(fd, raw_mode.c_str());
    if (!raw) ::close(fd);
    file = stream_for_mode(raw, mode);
    if (file) return 1;
    ::unlink(name);
    errno = ENOMEM;
    return 0;
}

void file_unlink_now(const char* name)
{
    ::unlink(name);
}

void output_leftovers_remove(const std::string& final_name)
{
    std::string folder;
    std::string name;
    file_name_split(final_name, folder, name);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) return;
    std::vector<std::string> found;
    while (dirent* entry = ::readdir(dir.get())) {
        if (output_temp_name_matches(entry->d_name, name)) found.push_back(folder + entry->d_name);
    }
    for (const std::string& path : found) leftover_remove(path);
}

// Two names of one file: opening an output under the name of an input
// would empty the input before it is read.
int file_same(const char* a, const char* b)
{
    struct stat a_info;
    struct stat b_info;
    const std::string a_name = file_resolve_name(a);
    const std::string b_name = file_resolve_name(b);
    if (a_name.empty() || b_name.empty() || ::stat(a_name.c_str(), &a_info) != 0 || !S_ISREG(a_info.st_mode) ||
        ::stat(b_name.c_str(), &b_info) != 0) {
        return 0;
    }
    return a_info.st_dev == b_info.st_dev && a_info.st_ino == b_info.st_ino ? 1 : 0;
}

// jobcmd reads a batch file's bytes as they are.
std::string batch_text_encode(const std::string& text)
{
    return text;
}

int file_replace(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? 1 : 0;
}

// A signal that the program's caller set to be ignored stays ignored.  The
// ending signals wait for each other, so that one handler runs at a time.
void output_guards_install()
{
    std::signal(SIGXFSZ, SIG_IGN);
    for (int signal_number : ENDING_SIGNALS) {
        struct sigaction current;
        if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction ending = {};
        ending.sa_handler = output_signal_end;
        ending.sa_mask = ending_signal_set();
        ::sigaction(signal_number, &ending, nullptr);
    }
}

OutputSignalHold::OutputSignalHold()
{
    static_assert(sizeof(sigset_t) <= sizeof saved, "room for a signal mask");
    const sigset_t ending = ending_signal_set();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    std::memcpy(saved, &before, sizeof before);
}

OutputSignalHold::~OutputSignalHold()
{
    sigset_t before;
    std::memcpy(&before, saved, sizeof before);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

int stream_binary(std::FILE*)
{
    // POSIX streams carry bytes as they are.
    return 1;
}
