// map_posix.cpp -- an open file's bytes seen in memory, read-only.
#include "platform.h"

#include <sys/mman.h>
#include <sys/stat.h>

int file_map(std::FILE* file, MappedBytes& map)
{
    const int fd = ::fileno(file);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return 0;
    const std::size_t size = static_cast<std::size_t>(info.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (view == MAP_FAILED) return 0;
    map.size = static_cast<std::int64_t>(size);
    map.bytes = std::shared_ptr<const unsigned char>(
        static_cast<const unsigned char*>(view),
        [size](const unsigned char* bytes) { ::munmap(const_cast<unsigned char*>(bytes), size); });
    return 1;
}
