// inflate_zlib.cpp -- inflate.h over zlib, for the builds that have no
// libdeflate (the Windows build): zlib's own gzip decoding, stopped at the
// end of the first member, into a buffer that grows as the member unpacks.
#include "inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// zlib's window bits for a gzip wrapper, and for no wrapper.
constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS;
constexpr int RAW_WINDOW_BITS = -MAX_WBITS;
// The first output buffer, and zlib's largest step (its sizes are 32-bit).
constexpr std::size_t MIN_OUTPUT_SIZE = 64 * 1024;
constexpr std::size_t MAX_STEP = 1u << 30;

struct Stream {
    z_stream z = {};
    bool open = false;
    ~Stream()
    {
        if (open) inflateEnd(&z);
    }
};

}  // namespace

InflateResult gzip_member_inflate(const unsigned char* data, std::size_t size, InflatedBytes& out,
                                  std::size_t& used)
{
    Stream stream;
    if (inflateInit2(&stream.z, GZIP_WINDOW_BITS) != Z_OK) return INFLATE_NO_MEMORY;
    stream.open = true;
    std::size_t capacity = std::max(MIN_OUTPUT_SIZE, size * 4);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[capacity]);
    if (!buffer) return INFLATE_NO_MEMORY;
    std::size_t in_at = 0;
    std::size_t out_at = 0;
    for (;;) {
        if (out_at == capacity) {
            std::size_t grown = capacity * 2;
            std::unique_ptr<unsigned char[]> bigger(new (std::nothrow) unsigned char[grown]);
            if (!bigger) return INFLATE_NO_MEMORY;
            std::memcpy(bigger.get(), buffer.get(), out_at);
            buffer = std::move(bigger);
            capacity = grown;
        }
        std::size_t in_step = std::min(size - in_at, MAX_STEP);
        std::size_t out_step = std::min(capacity - out_at, MAX_STEP);
        stream.z.next_in = const_cast<unsigned char*>(data + in_at);
        stream.z.avail_in = static_cast<uInt>(in_step);
        stream.z.next_out = buffer.get() + out_at;
        stream.z.avail_out = static_cast<uInt>(out_step);
        int result = inflate(&stream.z, Z_NO_FLUSH);
        in_at += in_step - stream.z.avail_in;
        out_at += out_step - stream.z.avail_out;
        if (result == Z_STREAM_END) break;
        if (result == Z_MEM_ERROR) return INFLATE_NO_MEMORY;
        if (result != Z_OK && result != Z_BUF_ERROR) return INFLATE_BAD_DATA;
        // No step forward with room left to write: the input ended before
        // the member did.
        if (stream.z.avail_in == in_step && stream.z.avail_out == out_step) return INFLATE_BAD_DATA;
    }
    out.bytes = std::move(buffer);
    out.size = out_at;
    used = in_at;
    return INFLATE_OK;
}

InflateResult deflate_raw_inflate(const unsigned char* data, std::size_t size, unsigned char* out,
                                  std::size_t out_size)
{
    Stream stream;
    if (inflateInit2(&stream.z, RAW_WINDOW_BITS) != Z_OK) return INFLATE_NO_MEMORY;
    stream.open = true;
    std::size_t in_at = 0;
    std::size_t out_at = 0;
    for (;;) {
        std::size_t in_step = std::min(size - in_at, MAX_STEP);
        std::size_t out_step = std::min(out_size - out_at, MAX_STEP);
        stream.z.next_in = const_cast<unsigned char*>(data + in_at);
        stream.z.avail_in = static_cast<uInt>(in_step);
        stream.z.next_out = out + out_at;
        stream.z.avail_out = static_cast<uInt>(out_step);
        int result = inflate(&stream.z, Z_NO_FLUSH);
        in_at += in_step - stream.z.avail_in;
        out_at += out_step - stream.z.avail_out;
        if (result == Z_STREAM_END) return out_at == out_size ? INFLATE_OK : INFLATE_BAD_DATA;
        if (result == Z_MEM_ERROR) return INFLATE_NO_MEMORY;
        if (result != Z_OK && result != Z_BUF_ERROR) return INFLATE_BAD_DATA;
        // No step forward: the input ended, or the stream holds more than
        // out_size bytes.
        if (stream.z.avail_in == in_step && stream.z.avail_out == out_step) return INFLATE_BAD_DATA;
    }
}

std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        uInt step = static_cast<uInt>(std::min(size, MAX_STEP));
        crc = static_cast<std::uint32_t>(crc32(crc, data, step));
        data += step;
        size -= step;
    }
    return crc;
}
