// inflate_libdeflate.cpp -- inflate.h over libdeflate, which decodes whole
// buffers: a gzip member is unpacked into a buffer sized from its trailer's
// size field, grown and tried again when the member holds more.
#include "inflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

namespace {

// The last four bytes of a gzip member: its unpacked size modulo 2^32.
constexpr std::size_t GZIP_SIZE_FIELD = 4;
// The smallest output buffer tried.
constexpr std::size_t MIN_OUTPUT_SIZE = 64 * 1024;

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorFree>;

// The unpacked size a gzip file's last member names: a first guess for a
// file of one member, the usual kind.
std::size_t size_hint(const unsigned char* data, std::size_t size)
{
    if (size < GZIP_SIZE_FIELD) return MIN_OUTPUT_SIZE;
    const unsigned char* field = data + size - GZIP_SIZE_FIELD;
    std::size_t hint = static_cast<std::size_t>(field[0]) | static_cast<std::size_t>(field[1]) << 8 |
                       static_cast<std::size_t>(field[2]) << 16 | static_cast<std::size_t>(field[3]) << 24;
    // A damaged field names more than the data can hold.
    if (size < static_cast<std::size_t>(-1) / DEFLATE_MAX_RATIO) hint = std::min(hint, size * DEFLATE_MAX_RATIO);
    return hint < MIN_OUTPUT_SIZE ? MIN_OUTPUT_SIZE : hint;
}

}  // namespace

InflateResult gzip_member_inflate(const unsigned char* data, std::size_t size, InflatedBytes& out,
                                  std::size_t& used)
{
    Decompressor decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return INFLATE_NO_MEMORY;
    std::size_t capacity = size_hint(data, size);
    for (;;) {
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[capacity]);
        if (!buffer) return INFLATE_NO_MEMORY;
        std::size_t in_used = 0;
        std::size_t out_size = 0;
        libdeflate_result result = libdeflate_gzip_decompress_ex(decompressor.get(), data, size, buffer.get(),
                                                                 capacity, &in_used, &out_size);
        if (result == LIBDEFLATE_SUCCESS) {
            out.bytes = std::move(buffer);
            out.size = out_size;
            used = in_used;
            return INFLATE_OK;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE) return INFLATE_BAD_DATA;
        // The member holds more than the hint: twice the room, up to what
        // the data can unpack to at most.
        if (capacity > static_cast<std::size_t>(-1) / 2) return INFLATE_NO_MEMORY;
        if (size < static_cast<std::size_t>(-1) / DEFLATE_MAX_RATIO && capacity >= size * DEFLATE_MAX_RATIO) {
            return INFLATE_BAD_DATA;
        }
        capacity *= 2;
    }
}

InflateResult deflate_raw_inflate(const unsigned char* data, std::size_t size, unsigned char* out,
                                  std::size_t out_size)
{
    Decompressor decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return INFLATE_NO_MEMORY;
    // Given no place for the actual size, libdeflate asks for exactly out_size bytes.
    return libdeflate_deflate_decompress(decompressor.get(), data, size, out, out_size, nullptr) ==
                   LIBDEFLATE_SUCCESS
               ? INFLATE_OK
               : INFLATE_BAD_DATA;
}

std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    return libdeflate_crc32(crc, data, size);
}
