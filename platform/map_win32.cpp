// map_win32.cpp -- an open file's bytes seen in memory, read-only, or read
// at a position without moving the stream.
#include "platform.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdint>

// Windows reads a view's pages in as they are touched, whatever read asks.
int file_map(std::FILE* file, MappedBytes& map, MapRead)
{
    const std::int64_t size = file_size(file);
    if (size <= 0) return 0;
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return 0;
    HANDLE mapping = ::CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return 0;
    void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    // The view keeps the mapping object alive on its own.
    ::CloseHandle(mapping);
    if (!view) return 0;
    map.size = size;
    map.bytes = std::shared_ptr<const unsigned char>(
        static_cast<const unsigned char*>(view),
        [](const unsigned char* bytes) { ::UnmapViewOfFile(bytes); });
    return 1;
}

std::size_t file_read_up_to(std::FILE* file, std::int64_t offset, void* buffer, std::size_t size)
{
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return 0;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    std::size_t read = 0;
    while (read < size) {
        // The offset of a read goes in its OVERLAPPED record, so reads at
        // once from several threads do not race over one file position.
        // A read from the end on fails with ERROR_HANDLE_EOF.
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - read, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle, bytes + read, want, &got, &at) || got == 0) break;
        read += got;
        offset += got;
    }
    return read;
}
