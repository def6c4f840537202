// png_write_zlib.cpp -- png_write.h over zlib: the PNG's chunks written
// here, its image data deflated in bands of rows on worker threads.
#include "png_write.h"

#include "platform.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The deflate level (the fastest) and the rows of a band that a worker
// thread compresses: the bands follow the picture, not the threads, so the
// file is the same on any number of threads.
constexpr int PNG_LEVEL = 1;
constexpr int PNG_BAND_ROWS = 32;
// A band whose first PNG_PROBE_BYTES deflate to more than PNG_STORE_NUMERATOR
// / PNG_STORE_DENOMINATOR of their size is stored from there on: deflating
// such data (a noisy photograph) costs some twenty times the time of
// writing it for a file a few per cent smaller.
constexpr std::size_t PNG_PROBE_BYTES = 32 * 1024;
constexpr uLong PNG_STORE_NUMERATOR = 7;
constexpr uLong PNG_STORE_DENOMINATOR = 8;
const char* const NO_MEMORY = "not enough memory to compress the picture";
// The chunks' types.
constexpr std::size_t CHUNK_TYPE_SIZE = 4;
const unsigned char IHDR[CHUNK_TYPE_SIZE] = {'I', 'H', 'D', 'R'};
const unsigned char IDAT[CHUNK_TYPE_SIZE] = {'I', 'D', 'A', 'T'};
const unsigned char IEND[CHUNK_TYPE_SIZE] = {'I', 'E', 'N', 'D'};
// The zlib header (a 32 KiB window, the fastest level) before the first
// band.
const unsigned char ZLIB_HEADER[2] = {0x78, 0x01};

// One band of rows, deflated on its own, and the check values of its part
// of the data.
struct Band {
    int first = 0;
    int last = 0;  // one past
    std::unique_ptr<unsigned char[]> out;  // its deflated bytes (memory not cleared first)
    std::size_t out_size = 0;
    uLong adler = 1;  // of the filtered rows
    uLong crc = 0;    // of its IDAT chunk's type, header and data
    bool failed = false;
    bool done = false;  // deflated (set under the writers' lock)
};

// Deflates a band's rows, each after filter byte 0 (no filter), ending on a
// byte boundary (a sync flush) unless it is the final band.  Once the probe
// shows that the rows hardly compress, the rest goes out as stored blocks.
void band_compress(Band& band, bool first_band, bool final_band, const unsigned char* rgb, std::size_t row_bytes)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, PNG_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE) != Z_OK) {
        band.failed = true;
        return;
    }
    try {
        const std::size_t in_bytes = static_cast<std::size_t>(band.last - band.first) * (row_bytes + 1);
        const std::size_t room = deflateBound(&stream, static_cast<uLong>(in_bytes)) + 16;
        band.out.reset(new unsigned char[room]);
        stream.next_out = band.out.get();
        stream.avail_out = static_cast<uInt>(room);
        const unsigned char filter = 0;
        bool probed = false;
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
            if (!probed && !end && stream.total_in >= PNG_PROBE_BYTES) {
                probed = true;
                deflate(&stream, Z_BLOCK);
                if (stream.total_out * PNG_STORE_DENOMINATOR > stream.total_in * PNG_STORE_NUMERATOR) {
                    deflateParams(&stream, 0, Z_DEFAULT_STRATEGY);
                }
            }
        }
        band.out_size = room - stream.avail_out;
        band.crc = crc32(0, IDAT, CHUNK_TYPE_SIZE);
        if (first_band) band.crc = crc32(band.crc, ZLIB_HEADER, sizeof ZLIB_HEADER);
        band.crc = crc32_z(band.crc, band.out.get(), band.out_size);
    } catch (const std::bad_alloc&) {
        band.failed = true;
    }
    deflateEnd(&stream);
}

}  // namespace

// The picture as a PNG file: the rows are cut into bands of PNG_BAND_ROWS
// that worker threads deflate on their own at PNG_LEVEL with run-length
// matches only (twice the speed of the fastest full search on
// photographs, for a file some 10% larger), or store when they hardly
// compress; their outputs, in order, make one zlib stream, whose check
// value is the bands' Adler-32 values combined.  Each band's output is an
// IDAT chunk.  0, with the reason in message, when there was no memory for
// it (the file may hold a part of the picture then, which the caller
// drops); a write error is the stream's.
int png_write_rgb(std::FILE* file, int width, int height, const unsigned char* rgb, int threads, std::string& message,
                  const std::function<void(int, int)>& rows_make)
{
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    const int bands = std::max(1, (height + PNG_BAND_ROWS - 1) / PNG_BAND_ROWS);
    std::vector<Band> parts;
    try {
        parts.resize(static_cast<std::size_t>(bands));
    } catch (const std::bad_alloc&) {
        message = NO_MEMORY;
        return 0;
    }
    for (int b = 0; b < bands; ++b) {
        parts[static_cast<std::size_t>(b)].first = std::min(height, b * PNG_BAND_ROWS);
        parts[static_cast<std::size_t>(b)].last = std::min(height, (b + 1) * PNG_BAND_ROWS);
    }
    auto put32 = [](unsigned char* at, std::uint32_t value) {
        at[0] = static_cast<unsigned char>(value >> 24);
        at[1] = static_cast<unsigned char>(value >> 16);
        at[2] = static_cast<unsigned char>(value >> 8);
        at[3] = static_cast<unsigned char>(value);
    };
    // A chunk of the pieces in order; crc is the check value of its type
    // and pieces.
    using Piece = std::pair<const unsigned char*, std::size_t>;
    auto chunk = [&](const unsigned char* type, std::initializer_list<Piece> pieces, uLong crc) {
        std::size_t size = 0;
        for (const Piece& piece : pieces) size += piece.second;
        unsigned char length[4];
        put32(length, static_cast<std::uint32_t>(size));
        std::fwrite(length, 1, 4, file);
        std::fwrite(type, 1, CHUNK_TYPE_SIZE, file);
        for (const Piece& piece : pieces) {
            if (piece.second) std::fwrite(piece.first, 1, piece.second, file);
        }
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
    chunk(IHDR, {{header, sizeof header}}, crc32_z(crc32(0, IHDR, CHUNK_TYPE_SIZE), header, sizeof header));

    // Each band's IDAT chunk, its check value begun on the worker thread, is
    // written as soon as it and every band before it are deflated, by the
    // thread that finished the last of them while the others go on; the
    // last band's chunk comes after all, with the zlib stream's check value
    // after its data.
    std::mutex order;
    std::int32_t next = 0;  // the next band to write
    bool writing = false;   // a thread writes bands
    auto band_write = [&](std::int32_t b) {
        Band& band = parts[static_cast<std::size_t>(b)];
        chunk(IDAT, {{ZLIB_HEADER, b == 0 ? sizeof ZLIB_HEADER : 0}, {band.out.get(), band.out_size}}, band.crc);
        band.out.reset();
    };
    parallel_for(bands, std::max(1, threads), [&](std::int32_t b) {
        Band& band = parts[static_cast<std::size_t>(b)];
        if (rows_make) rows_make(band.first, band.last);
        band_compress(band, b == 0, b + 1 == bands, rgb, row_bytes);
        {
            std::lock_guard<std::mutex> hold(order);
            band.done = true;
            if (writing) return;
            writing = true;
        }
        for (;;) {
            std::int32_t ready = 0;
            {
                std::lock_guard<std::mutex> hold(order);
                if (next + 1 >= bands || !parts[static_cast<std::size_t>(next)].done) {
                    writing = false;
                    return;
                }
                ready = next++;
            }
            if (!parts[static_cast<std::size_t>(ready)].failed) band_write(ready);
        }
    });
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
    unsigned char trailer[4];
    put32(trailer, static_cast<std::uint32_t>(adler));
    const Band& last = parts.back();
    chunk(IDAT,
          {{ZLIB_HEADER, bands == 1 ? sizeof ZLIB_HEADER : 0}, {last.out.get(), last.out_size},
           {trailer, sizeof trailer}},
          crc32(last.crc, trailer, sizeof trailer));
    chunk(IEND, {}, crc32(0, IEND, CHUNK_TYPE_SIZE));
    return 1;
}
