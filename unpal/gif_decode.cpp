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

#include "unpal.h"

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
constexpr int MAX_CODE_BITS = 12;
constexpr int MAX_CODES = 1 << MAX_CODE_BITS;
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

int fail(GifImage& image, GifFailure failure, const char* reason)
{
    image.failure = failure;
    image.reason = reason;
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

// Joins the sub-blocks of one data stream; 0 when the end is missing.
int sub_blocks_read(Reader& in, std::vector<unsigned char>* data)
{
    for (;;) {
        if (!in.has(1)) return 0;
        unsigned length = in.u8();
        if (length == 0) return 1;
        if (!in.has(length)) return 0;
        if (data) {
            data->insert(data->end(), in.bytes.begin() + static_cast<std::ptrdiff_t>(in.at),
                         in.bytes.begin() + static_cast<std::ptrdiff_t>(in.at + length));
        }
        in.at += length;
    }
}

// Decodes LZW data into count colour indexes.  Codes are read low bit first;
// the code width grows by one bit when the table fills the current width,
// up to 12 bits, where the table stays full until the next clear code.
int lzw_decode(const std::vector<unsigned char>& data, int min_code_size, std::size_t count,
               std::vector<unsigned char>& indexes)
{
    const int clear = 1 << min_code_size;
    const int end = clear + 1;
    std::vector<std::uint16_t> prefix(MAX_CODES);
    std::vector<unsigned char> suffix(MAX_CODES);
    std::vector<unsigned char> first(MAX_CODES);
    for (int code = 0; code < clear; ++code) {
        prefix[code] = 0;
        suffix[code] = static_cast<unsigned char>(code);
        first[code] = static_cast<unsigned char>(code);
    }
    std::vector<unsigned char> stack;
    int code_bits = min_code_size + 1;
    int next = clear + 2;
    int previous = -1;
    std::size_t bit = 0;
    const std::size_t total_bits = data.size() * 8;
    indexes.clear();
    indexes.reserve(count);

    while (indexes.size() < count) {
        if (bit + static_cast<std::size_t>(code_bits) > total_bits) return 0;
        int code = 0;
        for (int i = 0; i < code_bits; ++i, ++bit) {
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        }
        if (code == clear) {
            code_bits = min_code_size + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) return 0;
        if (previous < 0) {
            if (code >= clear) return 0;
            indexes.push_back(static_cast<unsigned char>(code));
            previous = code;
            continue;
        }
        int expand = code;
        unsigned char leading;
        if (code < next) {
            leading = first[code];
        } else if (code == next && next < MAX_CODES) {
            // The code being defined: the previous string and its own first byte.
            leading = first[previous];
        } else {
            return 0;
        }
        if (next < MAX_CODES) {
            prefix[next] = static_cast<std::uint16_t>(previous);
            suffix[next] = leading;
            first[next] = first[previous];
            ++next;
            if (next == (1 << code_bits) && code_bits < MAX_CODE_BITS) ++code_bits;
        }
        stack.clear();
        while (expand >= clear) {
            stack.push_back(suffix[expand]);
            expand = prefix[expand];
        }
        stack.push_back(static_cast<unsigned char>(expand));
        for (std::size_t i = stack.size(); i-- > 0 && indexes.size() < count;) {
            indexes.push_back(stack[i]);
        }
        previous = code;
    }
    return 1;
}

}  // namespace

int gif_decode(const std::vector<unsigned char>& bytes, GifImage& image)
{
    Reader in{bytes, 0};
    if (!in.has(SIGNATURE_SIZE + SCREEN_SIZE) ||
        (std::memcmp(bytes.data(), "GIF87a", SIGNATURE_SIZE) != 0 &&
         std::memcmp(bytes.data(), "GIF89a", SIGNATURE_SIZE) != 0)) {
        return fail(image, GIF_NOT_GIF, "not a GIF file");
    }
    in.at = SIGNATURE_SIZE;
    in.u16();  // screen width
    in.u16();  // screen height
    unsigned screen_flags = in.u8();
    in.u8();  // background colour
    in.u8();  // aspect ratio
    std::vector<unsigned char> global_table;
    if ((screen_flags & TABLE_FLAG) && !table_read(in, screen_flags & TABLE_SIZE_BITS, global_table)) {
        return fail(image, GIF_NOT_GIF, "the global colour table is cut short");
    }

    for (;;) {
        if (!in.has(1)) return fail(image, GIF_NO_IMAGE, "the file ends before its first image");
        unsigned block = in.u8();
        if (block == TRAILER) return fail(image, GIF_NO_IMAGE, "the file holds no image");
        if (block == EXTENSION_INTRODUCER) {
            if (!in.has(1)) return fail(image, GIF_NO_IMAGE, "an extension is cut short");
            in.u8();  // label
            if (!sub_blocks_read(in, nullptr)) return fail(image, GIF_NO_IMAGE, "an extension is cut short");
            continue;
        }
        if (block != IMAGE_SEPARATOR) return fail(image, GIF_NO_IMAGE, "an unknown block");
        break;
    }

    if (!in.has(DESCRIPTOR_SIZE)) return fail(image, GIF_NO_IMAGE, "the image descriptor is cut short");
    in.u16();  // left
    in.u16();  // top
    const int width = static_cast<int>(in.u16());
    const int height = static_cast<int>(in.u16());
    unsigned image_flags = in.u8();
    if (width == 0 || height == 0) return fail(image, GIF_NO_IMAGE, "the first image is empty");
    std::vector<unsigned char> local_table;
    if ((image_flags & TABLE_FLAG) && !table_read(in, image_flags & TABLE_SIZE_BITS, local_table)) {
        return fail(image, GIF_NO_IMAGE, "the local colour table is cut short");
    }
    const std::vector<unsigned char>& table = local_table.empty() ? global_table : local_table;
    if (table.empty()) return fail(image, GIF_NO_COLOR_TABLE, "the image has no colour table");

    if (!in.has(1)) return fail(image, GIF_NO_IMAGE, "the image data is missing");
    int min_code_size = static_cast<int>(in.u8());
    if (min_code_size < 1 || min_code_size > MAX_MIN_CODE_SIZE) {
        return fail(image, GIF_NO_IMAGE, "the image data has a wrong code size");
    }
    std::vector<unsigned char> data;
    if (!sub_blocks_read(in, &data)) return fail(image, GIF_BROKEN_IMAGE, "the image data is cut short");

    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<unsigned char> indexes;
    if (!lzw_decode(data, min_code_size, count, indexes)) {
        return fail(image, GIF_BROKEN_IMAGE, "the image data is damaged or cut short");
    }

    image.width = width;
    image.height = height;
    image.rgb.assign(count * 3, 0);
    const std::size_t colours = table.size() / 3;
    for (int n = 0; n < height; ++n) {
        int row = (image_flags & INTERLACE_FLAG) ? interlaced_row(n, height) : n;
        for (int x = 0; x < width; ++x) {
            unsigned index = indexes[static_cast<std::size_t>(n) * width + x];
            // An index past the table's end is black.
            if (index >= colours) continue;
            unsigned char* out = &image.rgb[(static_cast<std::size_t>(row) * width + x) * 3];
            out[0] = table[index * 3];
            out[1] = table[index * 3 + 1];
            out[2] = table[index * 3 + 2];
        }
    }
    return 1;
}
