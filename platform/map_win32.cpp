// map_win32.cpp -- an open file's bytes seen in memory, read-only.
#include "platform.h"

#include <windows.h>

#include <io.h>

int file_map(std::FILE* file, MappedBytes& map)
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
