// lock_win32.cpp -- advisory file locks with the platform's own calls.
//
// The lock is on one byte far beyond any content, so reading and writing the
// file through other handles is not hindered; it lasts as long as the
// handle, which the system closes when the holder ends however it ends.
#include "platform.h"

#include <windows.h>

namespace {

// Where the locked byte lies: above any file the chain writes.
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;

}  // namespace

FileLock::~FileLock()
{
    if (handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

LockStatus file_lock_take(const std::string& path, FileLock& lock)
{
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LOCK_FAILED;
    OVERLAPPED where = {};
    where.OffsetHigh = LOCK_OFFSET_HIGH;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        const bool busy = ::GetLastError() == ERROR_LOCK_VIOLATION;
        ::CloseHandle(file);
        return busy ? LOCK_BUSY : LOCK_FAILED;
    }
    if (lock.handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
    lock.handle = reinterpret_cast<std::intptr_t>(file);
    return LOCK_TAKEN;
}
