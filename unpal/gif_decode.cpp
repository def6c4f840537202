// gif_decode.cpp -- a GIF reader for the Windows build of unpal.
//
// Byte map of what is read (numbers low byte first):
//   header             "GIF87a" or "GIF89a"
//   logical screen     width (2), height (2), flags (1), background (1), aspect (1)
//                      flags: bit 7 global table, bits 0-2 table size 2^(n+1)
//   global table       3 bytes per colour
//   blocks             0x21 label sub-blocks...: an extension, passed over
//                      0x2C: an image descriptor; 0x3B: the end
//   image descriptor   left (2), top (2), width (2), height (2), flags (1)
//                      flags: bit 7 local table, bit 6 interlaced, bits 0-2 size
//   image data         LZW minimum code size (1), sub-blocks (length byte, data),
//                      a zero length ending them
#include "gif_decode.h"

#include <cstring>

namespace {

constexpr std::size_t SIGNATURE_SIZE = 6;
constexpr std::size_t SCREEN_SIZE = 7;
constexpr std::size_t DESCRIPTOR_SIZE = 9;
constexpr unsigned char EXTENSION_INTRODUCER = 0x21;
constexpr unsigned char IMAGE_SEPARATOR = 0x2C;
constexpr unsigned char TRAILER = 0x3B;
constexpr unsigned char TABLE_FLAG = 0x80;
constexpr unsigned char INTERLACE_FLAG = 0x40;
constexpr unsigned char TABLE_SIZE_BITS = 0x07;
// The widest colour index a GIF holds: 8 bits.
constexpr int MAX_MIN_CODE_SIZE = 8;

// Reads the file front to back; every read checks the length first.
struct Reader {
    const std::vector<unsigned char>& bytes;
    std::size_t at;

    bool has(std::size_t count) const { return count <= bytes.size() - at; }
    unsigned u8() { return bytes[at++]; }
    unsigned u16()
    {
        unsigned value = bytes[at] | (bytes[at + 1] << 8);
        at += 2;
        return value;
    }
};

int fail(GifFile& gif, GifFailure failure, const char* reason)
{
    gif.failure = failure;
    gif.reason = reason;
    return 0;
}

// A colour table of 2^(size_bits+1) entries.
int table_read(Reader& in, unsigned size_bits, std::vector<unsigned char>& table)
{
    std::size_t length = 3u << (size_bits + 1);
    if (!in.has(length)) return 0;
    table.assign(in.bytes.begin() + static_cast<std::ptrdiff_t>(in.at),
                 in.bytes.begin() + static_cast<std::ptrdiff_t>(in.at + length));
    in.at += length;
    return 1;
}

// Passes over the sub-blocks of one data stream; 0 when the end is missing.
int sub_blocks_skip(Reader& in)
{
    for (;;) {
        if (!in.has(1)) return 0;
        unsigned length = in.u8();
        if (length == 0) return 1;
        if (!in.has(length)) return 0;
        in.at += length;
    }
}

// The colours of a table of 3-byte entries.
std::vector<GifColor> colors_of(const std::vector<unsigned char>& table)
{
    std::vector<GifColor> colors(table.size() / 3);
    for (std::size_t k = 0; k < colors.size(); ++k) {
        colors[k] = GifColor{table[3 * k], table[3 * k + 1], table[3 * k + 2]};
    }
    return colors;
}

int decode_status(GifFile& gif, LzwStatus status)
{
    switch (status) {
    case LZW_OK: return 1;
    case LZW_READ_FAILED: return fail(gif, GIF_BROKEN_IMAGE, "the image data is cut short");
    case LZW_EARLY_END: return fail(gif, GIF_BROKEN_IMAGE, "the image data ends before its last pixel");
    default: return fail(gif, GIF_BROKEN_IMAGE, "the image data is damaged");
    }
}

}  // namespace

int GifMemoryBlocks::next(const unsigned char*& data, int& length)
{
    if (at_ >= bytes_.size()) return -1;
    const std::size_t size = bytes_[at_];
    if (size == 0) {
        ++at_;
        return 0;
    }
    if (size > bytes_.size() - at_ - 1) return -1;
    data = bytes_.data() + at_ + 1;
    length = static_cast<int>(size);
    at_ += 1 + size;
    return 1;
}

int gif_open(const std::vector<unsigned char>& bytes, GifFile& gif)
{
    Reader in{bytes, 0};
    if (!in.has(SIGNATURE_SIZE + SCREEN_SIZE) ||
        (std::memcmp(bytes.data(), "GIF87a", SIGNATURE_SIZE) != 0 &&
         std::memcmp(bytes.data(), "GIF89a", SIGNATURE_SIZE) != 0)) {
        return fail(gif, GIF_NOT_GIF, "not a GIF file");
    }
    in.at = SIGNATURE_SIZE;
    in.u16();  // screen width
    in.u16();  // screen height
    unsigned screen_flags = in.u8();
    in.u8();  // background colour
    in.u8();  // aspect ratio
    std::vector<unsigned char> global_table;
    if ((screen_flags & TABLE_FLAG) && !table_read(in, screen_flags & TABLE_SIZE_BITS, global_table)) {
        return fail(gif, GIF_NOT_GIF, "the global colour table is cut short");
    }

    for (;;) {
        if (!in.has(1)) return fail(gif, GIF_NO_IMAGE, "the file ends before its first image");
        unsigned block = in.u8();
        if (block == TRAILER) return fail(gif, GIF_NO_IMAGE, "the file holds no image");
        if (block == EXTENSION_INTRODUCER) {
            if (!in.has(1)) return fail(gif, GIF_NO_IMAGE, "an extension is cut short");
            in.u8();  // label
            if (!sub_blocks_skip(in)) return fail(gif, GIF_NO_IMAGE, "an extension is cut short");
            continue;
        }
        if (block != IMAGE_SEPARATOR) return fail(gif, GIF_NO_IMAGE, "an unknown block");
        break;
    }

    if (!in.has(DESCRIPTOR_SIZE)) return fail(gif, GIF_NO_IMAGE, "the image descriptor is cut short");
    in.u16();  // left
    in.u16();  // top
    const int width = static_cast<int>(in.u16());
    const int height = static_cast<int>(in.u16());
    unsigned image_flags = in.u8();
    std::vector<unsigned char> local_table;
    if ((image_flags & TABLE_FLAG) && !table_read(in, image_flags & TABLE_SIZE_BITS, local_table)) {
        return fail(gif, GIF_NO_IMAGE, "the local colour table is cut short");
    }
    if (!in.has(1)) return fail(gif, GIF_NO_IMAGE, "the image data is missing");
    const int min_code_size = static_cast<int>(in.u8());
    if (min_code_size > MAX_MIN_CODE_SIZE) return fail(gif, GIF_NO_IMAGE, "the image data has a wrong code size");
    if (width == 0 || height == 0) return fail(gif, GIF_NO_IMAGE, "the first image is empty");
    const std::vector<unsigned char>& table = local_table.empty() ? global_table : local_table;
    if (table.empty()) return fail(gif, GIF_NO_COLOR_TABLE, "the image has no colour table");

    gif.width = width;
    gif.height = height;
    gif.interlaced = (image_flags & INTERLACE_FLAG) != 0;
    gif.colors = colors_of(table);
    gif.blocks = std::make_unique<GifMemoryBlocks>(bytes, in.at);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    gif.decoder = std::make_unique<LzwParallelDecoder>(min_code_size, *gif.blocks, lzw_thread_count(pixels),
                                                       bytes.size() - in.at);
    return 1;
}

int gif_indices_read(GifFile& gif, unsigned char* indices, std::size_t count)
{
    return decode_status(gif, gif.decoder->read(indices, count));
}

int gif_finish(GifFile& gif)
{
    return decode_status(gif, gif.decoder->finish());
}
