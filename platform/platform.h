// platform.h -- what the tool chain expects of the platform it was made for.
//
// The programs were written for a console platform whose file names ignore
// letter case and a trailing dot, whose text files end their lines with
// carriage return and line feed, and which starts a program by name.  This
// layer gives the programs those rules on every platform the chain is built
// for; a build for the original platform puts the platform's own behaviour
// behind the same functions.
//
// Files
//   file_open(path, mode)      open under the name rules; "r"/"w"/"a" are text
//                              (CR LF on disk), a "b" in the mode is binary
//   file_close_output(file)    flush and close an output: 1 when every write
//                              and the close succeeded (and an output of
//                              output_open replaced the older file), 0 otherwise
//   file_resolve_name(path)    the name on disk that path stands for
//   file_size(file)            length of an open file in bytes, -1 unknown
//   file_seek(file, offset)    move to a byte offset from the start (64-bit): 1 or 0
//   file_remove(path)          delete under the name rules: 1 or 0
//   file_is_directory(path)    1 when the name stands for a folder
//   file_is_pipe(path)         1 when the name stands for a pipe or FIFO, whose
//                              bytes can be read once, forward only
//   stream_is_terminal(stream) 1 when an open stream is a terminal (console)
//   file_same(a, b)            1 when a names an existing file that b names too
//   file_temp_create(name, mode, file, temp_name)
//                              create a file of a fresh name beside name,
//                              with the permission bits of name: 1 or 0
//   file_replace(from, to)     rename from to to, replacing to: 1 or 0
//   batch_text_encode(text)    text in the programs' code page as the command
//                              interpreter reads a batch file: on Windows in
//                              the console's code page (the OEM code page
//                              without a console), a letter it lacks as "?";
//                              the bytes as they are elsewhere
//   file_map(file, map, read)  the bytes of an open regular file, read-only in
//                              memory until the last copy of map.bytes goes: 1
//                              or 0 (not a regular file, empty, or no mapping);
//                              read in at once (MAP_READ_AT_ONCE, the default)
//                              or page by page where they are first touched
//                              (MAP_READ_ON_TOUCH: by the threads that use them)
//   file_read_up_to(file, offset, buffer, size)
//                              read up to size bytes of an open file from offset
//                              on, leaving the stream where it is (safe from
//                              several threads at once): the bytes read, fewer
//                              where the file ends or a read fails
//   file_read_at(file, offset, buffer, size)
//                              file_read_up_to: 1 when all size bytes were read
//   stream_binary(stream)      a standard stream made binary (no CR LF on the
//                              way out), for a program that writes raw bytes to
//                              standard output: 1 or 0
//   stream_copy(from, to)      the rest of stream from written to stream to:
//                              STREAM_COPIED, STREAM_READ_FAILED or
//                              STREAM_WRITE_FAILED (at the first failure)
//
// Inputs and outputs (these print their own message, as a program's steps do)
//   input_read_error_print(path)  "Cannot read input file \"%s\".\n" on
//                              standard error: an input that cannot be read
//   input_regular_check(path)  0 after "Cannot read input file \"%s\": it is
//                              not a regular file.\n" when path is a pipe: for
//                              an input that is measured, positioned or opened twice
//   output_open(path, mode, file)
//                              open an output; 0 after "Cannot open output
//                              file \"%s\".\n" (or the program's own text)
//   output_open_copy(path, mode, file, source)
//                              output_open for a copy of the file source: the
//                              output's permission bits are never wider than
//                              source's (owner-only when source cannot be seen)
//   output_close(path, file, written)
//                              close it; 0 after "Cannot write output file
//                              \"%s\".\n" (or the program's own text) unless
//                              written is 1 and every write and the close
//                              succeeded
// The output is written into a temporary file beside it, which replaces an
// older file of its name only in output_close, when it is complete; an
// output dropped before (a failed step, any way out) leaves the older file
// as it was and no temporary file behind, also when a signal ends the
// program (SIGINT, SIGTERM, SIGHUP, SIGQUIT).  A temporary file left by a
// program killed outright is removed by the next output of its name there,
// once it is a minute old and no living process holds it.  A name that
// stands for no file (the null device, a pipe) is written directly; a
// symbolic link is written through (the file it names is replaced or made,
// the link stays).
//
// Programs
//   program_find(name)         full path of a program started by name: in the
//                              running program's folder, then along PATH (on
//                              the original platform the current folder
//                              between them, as its own rule has it)
//   program_run(name, args, options)
//                              start it with an argument list, no shell in
//                              between, and wait for its end; a SIGINT,
//                              SIGTERM or SIGHUP meanwhile is passed on to it
//                              and, once it has ended, ends the caller too
//   program_own_folder()       the folder of the running program's own
//                              executable, links resolved, without a trailing
//                              separator ("" when unknown)
//   program_path_prepend(folder)
//                              put folder first on this process's PATH, which
//                              the programs it starts inherit: 1 or 0
//
// Locks
//   file_lock_take(path, lock) an advisory lock on the file path, created
//                              when missing (its bytes are left alone), held
//                              until lock is dropped or the process and every
//                              program it started have ended: LOCK_TAKEN,
//                              LOCK_BUSY (another holds it) or LOCK_FAILED
//
// Threads
//   thread_count(work_bytes, small_bytes)
//                              the worker threads for work of that size:
//                              SCENERY_THREADS when it is a number of at least
//                              1 (at most twice the processors, and at most
//                              THREAD_SETTING_MAX), else 1 for work under
//                              small_bytes, else the processors, at most
//                              THREAD_COUNT_MAX
//
// Conversions (leading number, 0 when there is none, no message, clamped on
// overflow instead of undefined behaviour)
//   text_to_long(text)         atol: a signed 32-bit integer
//   text_to_int(text)          atoi: the same rule
//   text_to_double(text)       atof
//   text_scan_long(cursor, v)  "%d" of a scan: white space, sign, digits from
//                              cursor on; 1 and cursor past them, or 0
//   text_scan_double(cursor, v) "%lf" of a scan, the same way
//   text_is_digit(c), text_is_space(c)
//                              the C locale's digits and white space
//   int32_clamp(value)         a 64-bit integer limited to the signed 32-bit range
//   word_load_low_first(bytes) eight bytes as one number, the first the lowest,
//                              with one load on every machine
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// An open file that closes itself on every way out.
using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The name that discards whatever is written to it ("nul" in the batch
// language).
extern const char* const NULL_DEVICE_PATH;
// The command interpreter started for a batch job when COMSPEC names none:
// the chain's own "jobcmd", or the platform's own on the original platform.
extern const char* const DEFAULT_COMMAND_INTERPRETER;

FilePtr file_open(const char* path, const char* mode);
int file_close_output(FilePtr& file);
std::string file_resolve_name(const std::string& path);
std::int64_t file_size(std::FILE* file);
int file_seek(std::FILE* file, std::int64_t offset);
int file_remove(const char* path);
int file_is_directory(const char* path);
int file_is_pipe(const char* path);
int stream_is_terminal(std::FILE* stream);
int file_same(const char* a, const char* b);
int file_temp_create(const std::string& name, const char* mode, FilePtr& file, std::string& temp_name);
int file_replace(const std::string& from, const std::string& to);
std::string batch_text_encode(const std::string& text);

// The message of an output that cannot be opened; %s is its name.
extern const char* const OUTPUT_OPEN_MESSAGE;
// The message of an output whose writing or closing failed.
extern const char* const OUTPUT_WRITE_MESSAGE;

void input_read_error_print(const char* path);
int input_regular_check(const char* path);
int output_open(const char* path, const char* mode, FilePtr& file,
                const char* open_message = OUTPUT_OPEN_MESSAGE);
int output_open_copy(const char* path, const char* mode, FilePtr& file, const char* source,
                     const char* open_message = OUTPUT_OPEN_MESSAGE);
int output_close(const char* path, FilePtr& file, int written = 1,
                 const char* write_message = OUTPUT_WRITE_MESSAGE);

// A read-only view of a file's bytes; the view ends with its last owner.
struct MappedBytes {
    std::shared_ptr<const unsigned char> bytes;
    std::int64_t size = 0;
};
enum MapRead { MAP_READ_AT_ONCE, MAP_READ_ON_TOUCH };
int file_map(std::FILE* file, MappedBytes& map, MapRead read = MAP_READ_AT_ONCE);
std::size_t file_read_up_to(std::FILE* file, std::int64_t offset, void* buffer, std::size_t size);
int file_read_at(std::FILE* file, std::int64_t offset, void* buffer, std::size_t size);
int stream_binary(std::FILE* stream);
enum StreamCopy { STREAM_COPIED, STREAM_READ_FAILED, STREAM_WRITE_FAILED };
StreamCopy stream_copy(std::FILE* from, std::FILE* to);

// How a started program ended.
enum RunStatus {
    RUN_EXITED,     // it ran; exit_code holds its exit code
    RUN_NOT_FOUND,  // no program of that name was found
    RUN_FAILED      // it was found but could not be started
};

struct RunResult {
    RunStatus status;
    int exit_code;  // the program's exit code; 128 + signal number when a
                    // signal ended it
};

// Where the started program's standard streams go; an empty path leaves the
// stream as this process has it.
struct RunOptions {
    std::string stdin_path;
    std::string stdout_path;
    bool stdout_append = false;
    std::string stderr_path;
};

std::string program_find(const std::string& name);
RunResult program_run(const std::string& name, const std::vector<std::string>& args,
                      const RunOptions& options = RunOptions());
std::string program_own_folder();
int program_path_prepend(const std::string& folder);

// A held lock; dropping it releases the lock.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    std::intptr_t handle = -1;  // the open file (a descriptor, or a HANDLE)
};

enum LockStatus {
    LOCK_TAKEN,
    LOCK_BUSY,   // another open of the file holds the lock
    LOCK_FAILED  // the file cannot be opened or locked
};

LockStatus file_lock_take(const std::string& path, FileLock& lock);

// The setting of the worker threads, and the most started without it: more
// gain nothing on this work (the bands meet in one writer, and reading and
// writing the files share one memory bus), as the benchmarks measured.
constexpr const char* THREAD_COUNT_VARIABLE = "SCENERY_THREADS";
constexpr int THREAD_COUNT_MAX = 4;
// The cap of the setting: this many threads a processor, and this many in all.
constexpr int THREAD_SETTING_PER_PROCESSOR = 2;
constexpr int THREAD_SETTING_MAX = 64;
int thread_count(std::int64_t work_bytes, std::int64_t small_bytes);
// Runs work(0) .. work(count - 1) on up to threads threads, this one among
// them, each item taken by the next free thread; fewer threads when the
// system gives no more.  work must not throw.
void parallel_for(std::int32_t count, int threads, const std::function<void(std::int32_t)>& work);

// Eight bytes as a word, the first the lowest, as the chain's scans and
// bit readers take them: one load (the compiler does not always make one of
// eight byte loads), turned round where the machine stores the highest first.
inline std::uint64_t word_load_low_first(const void* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

std::int32_t text_to_long(const char* text);
int text_to_int(const char* text);

// A GNU long option with a value, at argv[at]: "--name=VALUE" or "--name
// VALUE" (at then moves onto the value).  OPTION_OTHER when argv[at] is
// another argument, OPTION_VALUE with value set, OPTION_NO_VALUE when
// "--name" is the last argument.
enum OptionValue { OPTION_OTHER, OPTION_VALUE, OPTION_NO_VALUE };
OptionValue option_value(int argc, const char* const* argv, int& at, const char* name, const char*& value);
double text_to_double(const char* text);
int text_scan_long(const char*& cursor, std::int32_t& value);
int text_scan_double(const char*& cursor, double& value);

constexpr std::int32_t int32_clamp(std::int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(value);
}

constexpr bool text_is_digit(int c)
{
    return c >= '0' && c <= '9';
}

constexpr bool text_is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

#endif
