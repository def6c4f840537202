// lock_posix.cpp -- advisory file locks.
//
// flock belongs to the open file, not to the process: the descriptor is
// inherited by the programs the holder starts, so the lock is held until the
// holder and every program it started have ended, and the kernel drops it
// with the last of them however they end.  The holder's other opens and
// closes of the file leave it alone.
#include "platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

FileLock::~FileLock()
{
    if (handle >= 0) ::close(static_cast<int>(handle));
}

LockStatus file_lock_take(const std::string& path, FileLock& lock)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0) return LOCK_FAILED;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? LOCK_BUSY : LOCK_FAILED;
    }
    if (lock.handle >= 0) ::close(static_cast<int>(lock.handle));
    lock.handle = fd;
    return LOCK_TAKEN;
}
