// unzip.cpp -- the steps of the chain's unzip (unzip.h): the archive read
// (mapped where it can be), its central directory walked, each member
// unpacked and checked and written to standard output.
//
// Archive layout read here (all numbers low byte first):
//   end of central directory   "PK\5\6", entries at 10 (2), directory offset at 16 (4)
//   central directory entry    "PK\1\2", method 10 (2), CRC 16 (4), packed size 20 (4),
//                              size 24 (4), name length 28 (2), extra 30 (2),
//                              comment 32 (2), local header offset 42 (4), name 46
//   local header               "PK\3\4", name length 26 (2), extra 28 (2), data 30
#include "unzip.h"
#include "inflate.h"
#include "platform.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t CENTRAL_ENTRY_SIZE = 46;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
// The end record is followed by a comment of at most this many bytes.
constexpr std::size_t MAX_COMMENT_SIZE = 0xFFFF;
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATED = 8;

using Archive = PackedBytes;

std::uint32_t u16_get(const Archive& archive, std::size_t offset)
{
    return static_cast<std::uint32_t>(archive.data[offset] | (archive.data[offset + 1] << 8));
}

std::uint32_t u32_get(const Archive& archive, std::size_t offset)
{
    return u16_get(archive, offset) | (u16_get(archive, offset + 2) << 16);
}

// The archive whole: 1, or 0 when it cannot be opened or read.
int archive_read(const char* path, Archive& archive)
{
    FilePtr in = file_open(path, "rb");
    if (!in || file_is_directory(path)) return 0;
    return packed_bytes_read(in.get(), archive);
}

// The offset of the end record, searched backwards over a possible comment;
// the archive's size when there is none.
std::size_t end_record_find(const Archive& archive)
{
    if (archive.size < END_RECORD_SIZE) return archive.size;
    std::size_t last = archive.size - END_RECORD_SIZE;
    std::size_t first = last > MAX_COMMENT_SIZE ? last - MAX_COMMENT_SIZE : 0;
    for (std::size_t at = last + 1; at-- > first;) {
        if (u32_get(archive, at) == END_SIGNATURE) return at;
    }
    return archive.size;
}

int output_write(const unsigned char* data, std::size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, stdout) == size ? 1 : 0;
}

void usage_print()
{
    std::fputs("usage: unzip -p ARCHIVE.zip\n"
               "This unzip only writes an archive's files to standard output, for the scenery batch job.\n",
               stderr);
}

// Writes one member to standard output; UNZIP_OK or a code after its message.
int member_write(const char* path, const std::string& name, std::uint32_t method, std::uint32_t crc,
                 const unsigned char* data, std::size_t packed, std::size_t size)
{
    const unsigned char* unpacked = data;
    std::unique_ptr<unsigned char[]> buffer;
    if (method == METHOD_DEFLATED) {
        // A size the packed data cannot unpack to is a damaged entry,
        // refused before any memory is taken for it.
        if (packed < static_cast<std::size_t>(-1) / DEFLATE_MAX_RATIO && size > packed * DEFLATE_MAX_RATIO + 1) {
            std::fprintf(stderr, "unzip:  %s: cannot unpack %s.\n", path, name.c_str());
            return UNZIP_MEMBER;
        }
        buffer.reset(new (std::nothrow) unsigned char[size > 0 ? size : 1]);
        if (!buffer) {
            std::fprintf(stderr, "unzip:  %s: no memory for %s.\n", path, name.c_str());
            return UNZIP_MEMORY;
        }
        InflateResult result = deflate_raw_inflate(data, packed, buffer.get(), size);
        if (result == INFLATE_NO_MEMORY) {
            std::fprintf(stderr, "unzip:  %s: no memory for %s.\n", path, name.c_str());
            return UNZIP_MEMORY;
        }
        if (result != INFLATE_OK) {
            std::fprintf(stderr, "unzip:  %s: cannot unpack %s.\n", path, name.c_str());
            return UNZIP_MEMBER;
        }
        unpacked = buffer.get();
    } else if (method != METHOD_STORED || packed != size) {
        std::fprintf(stderr, "unzip:  %s: cannot unpack %s.\n", path, name.c_str());
        return UNZIP_MEMBER;
    }
    if (crc32_update(0, unpacked, size) != crc) {
        std::fprintf(stderr, "unzip:  %s: bad CRC of %s.\n", path, name.c_str());
        return UNZIP_MEMBER;
    }
    if (!output_write(unpacked, size)) {
        std::fprintf(stderr, "unzip:  write error (disk full?).\n");
        return UNZIP_MEMBER;
    }
    return UNZIP_OK;
}

}  // namespace

int unzip_main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "-p") {
        usage_print();
        return UNZIP_USAGE;
    }
    const char* path = argv[2];
    Archive archive;
    if (!archive_read(path, archive)) {
        std::fprintf(stderr, "unzip:  cannot find or open %s.\n", path);
        return UNZIP_MISSING;
    }
    stream_binary(stdout);

    std::size_t end = end_record_find(archive);
    if (end == archive.size) {
        std::fprintf(stderr, "unzip:  %s is not a zip archive.\n", path);
        return UNZIP_ARCHIVE;
    }
    std::uint32_t entries = u16_get(archive, end + 10);
    std::size_t at = u32_get(archive, end + 16);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (at > archive.size || archive.size - at < CENTRAL_ENTRY_SIZE ||
            u32_get(archive, at) != CENTRAL_SIGNATURE) {
            std::fprintf(stderr, "unzip:  %s: damaged central directory.\n", path);
            return UNZIP_ARCHIVE;
        }
        std::uint32_t method = u16_get(archive, at + 10);
        std::uint32_t crc = u32_get(archive, at + 16);
        std::size_t packed = u32_get(archive, at + 20);
        std::size_t size = u32_get(archive, at + 24);
        std::size_t name_length = u16_get(archive, at + 28);
        std::size_t local = u32_get(archive, at + 42);
        if (archive.size - at - CENTRAL_ENTRY_SIZE < name_length) {
            std::fprintf(stderr, "unzip:  %s: damaged central directory.\n", path);
            return UNZIP_ARCHIVE;
        }
        std::string name(reinterpret_cast<const char*>(archive.data + at + CENTRAL_ENTRY_SIZE), name_length);
        at += CENTRAL_ENTRY_SIZE + name_length + u16_get(archive, at + 30) + u16_get(archive, at + 32);
        // Folders hold no data.
        if (!name.empty() && name.back() == '/') continue;

        if (local > archive.size || archive.size - local < LOCAL_HEADER_SIZE ||
            u32_get(archive, local) != LOCAL_SIGNATURE) {
            std::fprintf(stderr, "unzip:  %s: damaged local header of %s.\n", path, name.c_str());
            return UNZIP_ARCHIVE;
        }
        std::size_t data = local + LOCAL_HEADER_SIZE + u16_get(archive, local + 26) + u16_get(archive, local + 28);
        if (data > archive.size || packed > archive.size - data) {
            std::fprintf(stderr, "unzip:  %s: %s is cut short.\n", path, name.c_str());
            return UNZIP_ARCHIVE;
        }
        int status = member_write(path, name, method, crc, archive.data + data, packed, size);
        if (status != UNZIP_OK) return status;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "unzip:  write error (disk full?).\n");
        return UNZIP_MEMBER;
    }
    return UNZIP_OK;
}
