// files_os.h -- what the platform-independent file code of the layer asks
// of files_posix.cpp or files_win32.cpp.
#ifndef PLATFORM_FILES_OS_H
#define PLATFORM_FILES_OS_H

#include <string>

// Where an output of the name path goes: final_name is the file it becomes
// (the name rules applied, links followed); in_place is 1 when the name
// stands for something other than a file, which is written directly.  0
// when no output can be written there: a folder, or a file that may not be
// written.
int output_target_find(const char* path, std::string& final_name, int& in_place);
// Gives the file named to the permission bits of the file named from, when
// that exists: 1 or 0.
int file_permissions_copy(const std::string& from, const std::string& to);
// Makes a program that ends abnormally while an output is open (a signal)
// remove the temporary files first, and makes a write beyond the file-size
// limit fail instead of ending the program.
void output_guards_install();
// Removes the temporary files of every output still open.
void output_pending_remove_all();

#endif
