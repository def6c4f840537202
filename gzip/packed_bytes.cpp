// packed_bytes.cpp -- the packed file of gzip or unzip read whole (inflate.h).
#include "inflate.h"

namespace {

// Bytes read at a time from a file that cannot be mapped (a pipe).
constexpr std::size_t READ_CHUNK_SIZE = 1 << 20;

}  // namespace

int packed_bytes_read(std::FILE* file, PackedBytes& packed)
{
    if (file_map(file, packed.map)) {
        packed.data = packed.map.bytes.get();
        packed.size = static_cast<std::size_t>(packed.map.size);
        return 1;
    }
    std::size_t got;
    do {
        std::size_t at = packed.read.size();
        packed.read.resize(at + READ_CHUNK_SIZE);
        got = std::fread(packed.read.data() + at, 1, READ_CHUNK_SIZE, file);
        packed.read.resize(at + got);
    } while (got > 0);
    if (std::ferror(file)) return 0;
    packed.data = packed.read.data();
    packed.size = packed.read.size();
    return 1;
}
