// Black-box tests of the chain's unzip: the use the batch job makes of it,
// and the failures it must see as unzip's own exit codes.
#include "harness.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Text without carriage returns and without the byte 0x1A, so that reading
// a captured standard output in text mode gives it back unchanged.
std::string sample_text()
{
    std::string text;
    for (int line = 0; line < 2000; ++line) text += "profile " + std::to_string(line * 37 % 1001) + "\n";
    return text;
}

// Low byte first, as zip stores its numbers; bits above the sixteenth are dropped. With put32,
// 0x04034b50 comes out as the bytes 50 4B 03 04.
void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A zip archive of one member, stored (method 0) or deflated (method 8);
// crc_change is added to the member's true CRC, size_change to its size.
std::string zip_bytes(const std::string& data, int method, std::uint32_t crc_change = 0,
                      std::uint32_t size_change = 0)
{
    std::string packed = data;
    if (method == 8) {
        // The single deflate call below must hold its whole result, so the buffer starts at zlib's
        // worst-case bound, with 64 bytes to spare.
        std::vector<unsigned char> out(compressBound(static_cast<uLong>(data.size())) + 64);
        z_stream stream = {};
        // Negative window bits give a raw deflate stream without zlib's header and trailer, which
        // is what method 8 means in a zip.
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream.avail_in = static_cast<uInt>(data.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        packed.assign(reinterpret_cast<char*>(out.data()), stream.total_out);
        deflateEnd(&stream);
    }
    const std::string name = "elevation";
    // The changed CRC and size go into both the local and the central header, so the two agree
    // with each other and only the data contradicts them.
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                         static_cast<uInt>(data.size()))) + crc_change;
    std::string zip;
    put32(zip, 0x04034b50);
    put16(zip, 20);
    put16(zip, 0);
    put16(zip, method);
    put32(zip, 0);
    put32(zip, crc);
    put32(zip, packed.size());
    put32(zip, static_cast<std::uint32_t>(data.size()) + size_change);
    put16(zip, name.size());
    put16(zip, 0);
    zip += name + packed;
    // Taken before the central header is appended: 30 header bytes, 9 name bytes and the packed
    // data precede it. The end record needs this offset to lead a reader to the directory.
    const std::uint32_t directory = zip.size();
    put32(zip, 0x02014b50);
    put16(zip, 20);
    put16(zip, 20);
    put16(zip, 0);
    put16(zip, method);
    put32(zip, 0);
    put32(zip, crc);
    put32(zip, packed.size());
    put32(zip, static_cast<std::uint32_t>(data.size()) + size_change);
    put16(zip, name.size());
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put32(zip, 0);
    // Offset of the local header: the only member starts at byte 0.
    put32(zip, 0);
    zip += name;
    // 46 bytes of central header plus the 9-byte name, 55 in all.
    const std::uint32_t directory_size = zip.size() - directory;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, directory_size);
    put32(zip, directory);
    put16(zip, 0);
    return zip;
}

TEST(Unzip, WritesTheMemberOrFails)
{
    struct Case {
        const char* name;
        std::string archive;
        int exit_code;
    };
    // Adding 0xFFFFFFFF wraps around and declares one byte less than the data holds, while
    // 0x40000000 declares 1 GiB more. CutShort keeps the 39 bytes of local header and name and 61
    // bytes of packed data, so it has neither directory nor end record.
    const Case cases[] = {
        {"Stored", zip_bytes(sample_text(), 0), 0},
        {"Deflated", zip_bytes(sample_text(), 8), 0},
        {"BadCrc", zip_bytes(sample_text(), 8, 1), 3},
        {"SizeBeyondData", zip_bytes(sample_text(), 8, 0, 0x40000000), 3},
        {"SizeShort", zip_bytes(sample_text(), 8, 0, static_cast<std::uint32_t>(-1)), 3},
        {"NotAnArchive", sample_text(), 2},
        {"CutShort", zip_bytes(sample_text(), 8).substr(0, 100), 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("elevation.zip", c.archive);
        ProgramRun run = run_program(UNZIP_PATH, {"-p", "elevation.zip"}, dir);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
        // Output is compared only on success; what a failing run may have printed before it
        // stopped is left open.
        if (c.exit_code == 0) {
            EXPECT_EQ(run.out, sample_text()) << c.name;
        }
    }
    TempDir dir;
    EXPECT_EQ(run_program(UNZIP_PATH, {"-p", "missing.zip"}, dir).exit_code, 9);
    // The folder is empty here, so getting 10 and not 9 shows that the missing -p is reported
    // ahead of the missing file.
    EXPECT_EQ(run_program(UNZIP_PATH, {"elevation.zip"}, dir).exit_code, 10);
}

}  // namespace
