// png_write_zlib.cpp -- png_write.h over zlib: the PNG's chunks written
// here, its image data deflated in bands of rows on worker threads.
#include "png_write.h"

#include "platform.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The deflate level (the fastest) and the fewest rows of a band that a
// worker thread compresses.
constexpr int PNG_LEVEL = 1;
constexpr int PNG_BAND_ROWS_MIN = 64;
const char* const NO_MEMORY = "not enough memory to compress the picture";

}  // namespace

// The picture as a PNG file: the rows (each after filter byte 0, no
// filter) are cut into bands that worker threads deflate on their own at
// PNG_LEVEL with run-length matches only (twice the speed of the fastest
// full search on photographs, for a file some 10% larger), each ending on a byte boundary (a sync flush) but the last;
// their outputs, in order, make one zlib stream, whose check value is the
// bands' Adler-32 values combined.  Each band's output is an IDAT chunk.
// 0, with the reason in message, when there was no memory for it; a write
// error is the stream's.
int png_write_rgb(std::FILE* file, int width, int height, const unsigned char* rgb, int threads, std::string& message)
{
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    const int bands = std::clamp(threads, 1, std::max(1, height / PNG_BAND_ROWS_MIN));
    struct Band {
        int first = 0;
        int last = 0;  // one past
        std::vector<unsigned char> out;
        uLong adler = 1;
        bool failed = false;
    };
    std::vector<Band> parts;
    try {
        parts.resize(static_cast<std::size_t>(bands));
    } catch (const std::bad_alloc&) {
        message = NO_MEMORY;
        return 0;
    }
    for (int b = 0; b < bands; ++b) {
        parts[static_cast<std::size_t>(b)].first = static_cast<int>(static_cast<std::int64_t>(height) * b / bands);
        parts[static_cast<std::size_t>(b)].last = static_cast<int>(static_cast<std::int64_t>(height) * (b + 1) / bands);
    }
    auto compress = [&](Band& band, bool final_band) {
        z_stream stream;
        std::memset(&stream, 0, sizeof stream);
        if (deflateInit2(&stream, PNG_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE) != Z_OK) {
            band.failed = true;
            return;
        }
        try {
            const std::size_t in_bytes = static_cast<std::size_t>(band.last - band.first) * (row_bytes + 1);
            band.out.resize(deflateBound(&stream, static_cast<uLong>(in_bytes)) + 16);
            stream.next_out = band.out.data();
            stream.avail_out = static_cast<uInt>(band.out.size());
            const unsigned char filter = 0;
            for (int y = band.first; y < band.last; ++y) {
                const unsigned char* row = rgb + static_cast<std::size_t>(y) * row_bytes;
                const bool end = y + 1 == band.last;
                stream.next_in = const_cast<unsigned char*>(&filter);
                stream.avail_in = 1;
                deflate(&stream, Z_NO_FLUSH);
                stream.next_in = const_cast<unsigned char*>(row);
                stream.avail_in = static_cast<uInt>(row_bytes);
                deflate(&stream, end ? (final_band ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
                band.adler = adler32(band.adler, &filter, 1);
                band.adler = adler32_z(band.adler, row, row_bytes);
            }
            band.out.resize(band.out.size() - stream.avail_out);
        } catch (const std::bad_alloc&) {
            band.failed = true;
        }
        deflateEnd(&stream);
    };
    parallel_for(bands, bands, [&](std::int32_t b) { compress(parts[static_cast<std::size_t>(b)], b + 1 == bands); });
    uLong adler = parts[0].adler;
    for (const Band& band : parts) {
        if (band.failed) {
            message = NO_MEMORY;
            return 0;
        }
        if (&band != &parts[0]) {
            adler = adler32_combine(adler, band.adler,
                                    static_cast<z_off_t>(band.last - band.first) * static_cast<z_off_t>(row_bytes + 1));
        }
    }

    auto put32 = [](unsigned char* at, std::uint32_t value) {
        at[0] = static_cast<unsigned char>(value >> 24);
        at[1] = static_cast<unsigned char>(value >> 16);
        at[2] = static_cast<unsigned char>(value >> 8);
        at[3] = static_cast<unsigned char>(value);
    };
    auto chunk = [&](const char* type, const unsigned char* head, std::size_t head_size, const unsigned char* data,
                     std::size_t size, const unsigned char* tail, std::size_t tail_size) {
        unsigned char length[4];
        put32(length, static_cast<std::uint32_t>(head_size + size + tail_size));
        std::fwrite(length, 1, 4, file);
        std::fwrite(type, 1, 4, file);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        if (head_size) crc = crc32(crc, head, static_cast<uInt>(head_size));
        if (size) crc = crc32_z(crc, data, size);
        if (tail_size) crc = crc32(crc, tail, static_cast<uInt>(tail_size));
        if (head_size) std::fwrite(head, 1, head_size, file);
        if (size) std::fwrite(data, 1, size, file);
        if (tail_size) std::fwrite(tail, 1, tail_size, file);
        unsigned char check[4];
        put32(check, static_cast<std::uint32_t>(crc));
        std::fwrite(check, 1, 4, file);
    };
    static const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(SIGNATURE, 1, sizeof SIGNATURE, file);
    unsigned char header[13];
    put32(header, static_cast<std::uint32_t>(width));
    put32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;   // bits per sample
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering (each row says its filter)
    header[12] = 0;  // not interlaced
    chunk("IHDR", header, sizeof header, nullptr, 0, nullptr, 0);
    // The zlib header (a 32 KiB window, the fastest level) before the first
    // band, the check value after the last.
    static const unsigned char ZLIB_HEADER[2] = {0x78, 0x01};
    unsigned char trailer[4];
    put32(trailer, static_cast<std::uint32_t>(adler));
    for (std::size_t b = 0; b < parts.size(); ++b) {
        const bool first = b == 0;
        const bool last = b + 1 == parts.size();
        chunk("IDAT", ZLIB_HEADER, first ? 2 : 0, parts[b].out.data(), parts[b].out.size(), trailer, last ? 4 : 0);
    }
    chunk("IEND", nullptr, 0, nullptr, 0, nullptr, 0);
    return 1;
}
