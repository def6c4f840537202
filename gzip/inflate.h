// inflate.h -- what gzip and unzip share: the packed file read whole, and
// the deflate decoder.
//
// The chain's own gzip and unzip unpack the DEM the batch job fetches; the
// decoder behind them is libdeflate where the build has it (the fastest
// inflater Debian offers) and zlib where it has not (the Windows build).
// Both sides give the same bytes or the same refusal.
//
//   packed_bytes_read(file, packed)
//                              the bytes of an open file, mapped where it can
//                              be (a regular file), else read (a pipe): 1, or
//                              0 on a read error
//   gzip_member_inflate(data, size, out, used)
//                              the first gzip member of data (header, deflate
//                              stream, CRC and size checked) into out, which
//                              is made to hold it; used is the member's
//                              length in data
//   deflate_raw_inflate(data, size, out, out_size)
//                              a raw deflate stream that unpacks to exactly
//                              out_size bytes, into out
//   crc32_update(crc, data, size)
//                              the CRC-32 of zip and gzip, carried on over
//                              data (start with 0)
#ifndef GZIP_INFLATE_H
#define GZIP_INFLATE_H

#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// A packed file's bytes: mapped, or read into memory.
struct PackedBytes {
    MappedBytes map;
    std::vector<unsigned char> read;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The most bytes one byte of deflate data can unpack to (a run of length
// 258 coded in two bits, less the block's overhead): a size claimed beyond
// packed size times this is a damaged header, refused before any memory is
// taken for it.
constexpr std::size_t DEFLATE_MAX_RATIO = 1032;

enum InflateResult {
    INFLATE_OK,
    INFLATE_BAD_DATA,  // the stream, the header or the CRC is wrong, or it is cut short
    INFLATE_NO_MEMORY  // the output (or the decoder) found no memory
};

// Unpacked bytes in a buffer of their own, left uninitialised until the
// decoder fills them (a pass zeroing them first would cost as much as a
// copy of the output).
struct InflatedBytes {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
};

int packed_bytes_read(std::FILE* file, PackedBytes& packed);
InflateResult gzip_member_inflate(const unsigned char* data, std::size_t size, InflatedBytes& out,
                                  std::size_t& used);
InflateResult deflate_raw_inflate(const unsigned char* data, std::size_t size, unsigned char* out,
                                  std::size_t out_size);
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data, std::size_t size);

#endif
