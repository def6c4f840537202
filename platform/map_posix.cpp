// map_posix.cpp -- an open file's bytes seen in memory, read-only, or read
// at a position without moving the stream.
#include "platform.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

// Both functions work on the descriptor under the stream, so bytes still waiting in the stream's
// write buffer are not seen.
int file_map(std::FILE* file, MappedBytes& map, MapRead read)
{
    const std::int64_t length = file_size(file);
    // Covers an unknown length (-1) and an empty file, as mmap refuses a length of zero.
    if (length <= 0) return 0;
    const std::size_t size = static_cast<std::size_t>(length);
    const int flags = read == MAP_READ_AT_ONCE ? MAP_PRIVATE | MAP_POPULATE : MAP_PRIVATE;
    void* view = ::mmap(nullptr, size, PROT_READ, flags, ::fileno(file), 0);
    if (view == MAP_FAILED) return 0;
    map.size = static_cast<std::int64_t>(size);
    // The deleter carries its own copy of size, which munmap needs; the view outlives the closing
    // of file.
    map.bytes = std::shared_ptr<const unsigned char>(
        static_cast<const unsigned char*>(view),
        [size](const unsigned char* bytes) { ::munmap(const_cast<unsigned char*>(bytes), size); });
    return 1;
}

std::size_t file_read_up_to(std::FILE* file, std::int64_t offset, void* buffer, std::size_t size)
{
    const int fd = ::fileno(file);
    if (fd < 0) return 0;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    std::size_t read = 0;
    while (read < size) {
        // pread may deliver less than asked: with size 10 and 6 bytes got, the next turn asks for
        // 4 at offset + 6.
        const ssize_t got = ::pread(fd, bytes + read, size - read, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the file; after an error the bytes already read still count.
        if (got <= 0) break;
        read += static_cast<std::size_t>(got);
        offset += got;
    }
    return read;
}
