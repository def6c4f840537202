// unzip.cpp -- the part of unzip that the scenery batch job uses, for
// Windows, where Debian has no build of unzip to offer.
//
// unzip -p ARCHIVE.zip
//
// Writes the data of every file in the archive, in the order of its central
// directory, to standard output in binary, as unzip -p does.  Members are
// stored or deflated; each one's CRC is checked.  Exit codes as unzip's:
// 0 success, 2 a damaged archive, 3 a damaged member (bad CRC, unknown
// compression), 9 no such archive, 10 a wrong command line.
//
// Archive layout read here (all numbers low byte first):
//   end of central directory   "PK\5\6", entries at 10 (2), directory offset at 16 (4)
//   central directory entry    "PK\1\2", method 10 (2), CRC 16 (4), packed size 20 (4),
//                              size 24 (4), name length 28 (2), extra 30 (2),
//                              comment 32 (2), local header offset 42 (4), name 46
//   local header               "PK\3\4", name length 26 (2), extra 28 (2), data 30
#include <zlib.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

enum UnzipExit {
    UNZIP_SUCCESS = 0,
    UNZIP_ARCHIVE = 2,  // no end record, a directory or header out of place
    UNZIP_MEMBER = 3,   // a member that does not unpack to its CRC and size
    UNZIP_MISSING = 9,  // the archive cannot be opened
    UNZIP_USAGE = 10
};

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
// Bytes written to standard output at a time.
constexpr std::size_t OUTPUT_CHUNK_SIZE = 64 * 1024;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
using Bytes = std::vector<unsigned char>;

std::uint32_t u16_get(const Bytes& bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t u32_get(const Bytes& bytes, std::size_t offset)
{
    return u16_get(bytes, offset) | (u16_get(bytes, offset + 2) << 16);
}

int file_read_whole(const char* path, Bytes& bytes)
{
    FilePtr in(std::fopen(path, "rb"), std::fclose);
    if (!in) return 0;
    unsigned char chunk[OUTPUT_CHUNK_SIZE];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return std::ferror(in.get()) ? 0 : 1;
}

// The offset of the end record, searched backwards over a possible comment;
// the archive's size when there is none.
std::size_t end_record_find(const Bytes& archive)
{
    if (archive.size() < END_RECORD_SIZE) return archive.size();
    std::size_t last = archive.size() - END_RECORD_SIZE;
    std::size_t first = last > MAX_COMMENT_SIZE ? last - MAX_COMMENT_SIZE : 0;
    for (std::size_t at = last + 1; at-- > first;) {
        if (u32_get(archive, at) == END_SIGNATURE) return at;
    }
    return archive.size();
}

// Inflates raw deflate data into out.
int member_inflate(const unsigned char* data, std::size_t packed, std::size_t size, Bytes& out)
{
    out.assign(size, 0);
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return 0;
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(packed);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(size);
    int result = inflate(&stream, Z_FINISH);
    bool complete = result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return complete ? 1 : 0;
}

int output_write(const unsigned char* data, std::size_t size)
{
    return std::fwrite(data, 1, size, stdout) == size ? 1 : 0;
}

void usage_print()
{
    std::fputs("usage: unzip -p ARCHIVE.zip\n", stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "-p") {
        usage_print();
        return UNZIP_USAGE;
    }
    const char* path = argv[2];
    Bytes archive;
    if (!file_read_whole(path, archive)) {
        std::fprintf(stderr, "unzip:  cannot find or open %s.\n", path);
        return UNZIP_MISSING;
    }
    _setmode(_fileno(stdout), _O_BINARY);

    std::size_t end = end_record_find(archive);
    if (end == archive.size()) {
        std::fprintf(stderr, "unzip:  %s is not a zip archive.\n", path);
        return UNZIP_ARCHIVE;
    }
    std::uint32_t entries = u16_get(archive, end + 10);
    std::size_t at = u32_get(archive, end + 16);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (at + CENTRAL_ENTRY_SIZE > archive.size() || u32_get(archive, at) != CENTRAL_SIGNATURE) {
            std::fprintf(stderr, "unzip:  %s: damaged central directory.\n", path);
            return UNZIP_ARCHIVE;
        }
        std::uint32_t method = u16_get(archive, at + 10);
        std::uint32_t crc = u32_get(archive, at + 16);
        std::size_t packed = u32_get(archive, at + 20);
        std::size_t size = u32_get(archive, at + 24);
        std::size_t name_length = u16_get(archive, at + 28);
        std::size_t local = u32_get(archive, at + 42);
        if (at + CENTRAL_ENTRY_SIZE + name_length > archive.size()) {
            std::fprintf(stderr, "unzip:  %s: damaged central directory.\n", path);
            return UNZIP_ARCHIVE;
        }
        std::string name(reinterpret_cast<const char*>(archive.data() + at + CENTRAL_ENTRY_SIZE),
                         name_length);
        at += CENTRAL_ENTRY_SIZE + name_length + u16_get(archive, at + 30) + u16_get(archive, at + 32);
        // Folders hold no data.
        if (!name.empty() && name.back() == '/') continue;

        if (local + LOCAL_HEADER_SIZE > archive.size() || u32_get(archive, local) != LOCAL_SIGNATURE) {
            std::fprintf(stderr, "unzip:  %s: damaged local header of %s.\n", path, name.c_str());
            return UNZIP_ARCHIVE;
        }
        std::size_t data = local + LOCAL_HEADER_SIZE + u16_get(archive, local + 26) +
                           u16_get(archive, local + 28);
        if (data > archive.size() || packed > archive.size() - data) {
            std::fprintf(stderr, "unzip:  %s: %s is cut short.\n", path, name.c_str());
            return UNZIP_ARCHIVE;
        }
        Bytes unpacked;
        if (method == METHOD_STORED && packed == size) {
            unpacked.assign(archive.begin() + static_cast<std::ptrdiff_t>(data),
                            archive.begin() + static_cast<std::ptrdiff_t>(data + size));
        } else if (method != METHOD_DEFLATED ||
                   !member_inflate(archive.data() + data, packed, size, unpacked)) {
            std::fprintf(stderr, "unzip:  %s: cannot unpack %s.\n", path, name.c_str());
            return UNZIP_MEMBER;
        }
        uLong sum = crc32(0L, unpacked.data(), static_cast<uInt>(unpacked.size()));
        if (sum != crc) {
            std::fprintf(stderr, "unzip:  %s: bad CRC of %s.\n", path, name.c_str());
            return UNZIP_MEMBER;
        }
        if (!output_write(unpacked.data(), unpacked.size())) return UNZIP_MEMBER;
    }
    return std::fflush(stdout) == 0 ? UNZIP_SUCCESS : UNZIP_MEMBER;
}
