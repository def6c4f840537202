// files_os.h -- what the platform-independent file code of the layer asks
// of files_posix.cpp or files_win32.cpp, and what output.cpp gives them.
#ifndef PLATFORM_FILES_OS_H
#define PLATFORM_FILES_OS_H

#include <cstdint>
#include <string>

#include "platform.h"

// How old a temporary file must be before a later run may take it for one
// that a killed program left: a program that has just made its own has not
// yet taken hold of it.
constexpr std::int64_t OUTPUT_LEFTOVER_AGE_SECONDS = 60;

// Where an output of the name path goes: final_name is the file it becomes
// (the name rules applied, links followed, also a link to a file that does
// not exist yet); in_place is 1 when the name stands for something other
// than a file, which is written directly.  0 when no output can be written
// there: a folder, or a file that may not be written.
int output_target_find(const char* path, std::string& final_name, int& in_place);
// The folder part of path (empty, or ending in its separator) and its last
// name, split in the platform's own terms.
void file_name_split(const std::string& path, std::string& folder, std::string& name);
// Creates the file name, which must not exist yet, and opens it in mode
// ("w" or "wb", as file_open takes them): with the permission bits of the
// file like where that exists, else those of a new file, and never wider
// than the bits of the file limit when limit is not null.  The file is held
// by this process while it is open, so that output_leftovers_remove of
// another process leaves it alone.  1, or 0 with file_name_taken telling
// whether another name may do.
int file_create_new(const char* name, const char* mode, const std::string& like, const char* limit,
                    FilePtr& file);
// Whether the failed creation found the name in use (files_common.cpp).
int file_name_taken();
// Removes the file name at once, from a signal handler too.
void file_unlink_now(const char* name);
// Removes, beside final_name, the temporary files of outputs of its name
// (output_temp_name_matches) older than OUTPUT_LEFTOVER_AGE_SECONDS that no
// living process holds and that are not this program's own.
void output_leftovers_remove(const std::string& final_name);
// Makes a program that ends abnormally while an output is open (a signal)
// remove the temporary files first, and makes a write beyond the file-size
// limit fail instead of ending the program.
void output_guards_install();

// Holds back the signals that end a program, in this thread, while it lives:
// from the making of a temporary file until the table names it.
struct OutputSignalHold {
    OutputSignalHold();
    ~OutputSignalHold();
    OutputSignalHold(const OutputSignalHold&) = delete;
    OutputSignalHold& operator=(const OutputSignalHold&) = delete;
    alignas(16) unsigned char saved[256];  // the signal mask before
};

// From output.cpp.
// Removes the temporary files of every output still open; safe in a signal
// handler.  The count of slots that another thread is filling right now.
int output_pending_remove_all();
// 1 when entry (a name in a folder) is a temporary name of an output name.
int output_temp_name_matches(const char* entry, const std::string& name);
// 1 when path is the temporary file of an output this program has open.
int output_temp_is_ours(const char* path);
// Opens the temporary file of final_name as an output of the table.
int output_temp_open(const std::string& final_name, const char* mode, FilePtr& file, const char* limit);

#endif
