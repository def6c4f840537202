// tga_bytes.cpp -- TGA headers for the tests, built byte by byte.
#include "tga_bytes.h"

#include <cstdint>

namespace {

// Overwrites in place: indexing does not lengthen a string, so bytes must already reach past
// offset.
void byte_put(std::string& bytes, int offset, std::uint8_t value)
{
    bytes[offset] = static_cast<char>(value);
}

// Splitting by mask and shift keeps the host's byte order out of the result: 640 (0x0280) puts
// 0x80 at offset and 0x02 at offset + 1.
void u16_put(std::string& bytes, int offset, std::uint16_t value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

}  // namespace

std::string tga_header_bytes(const TGAFILEHEADER& header)
{
    // Full length from the start, as the calls below only overwrite, up to offset 17.
    std::string bytes(TGA_HEADER_SIZE, '\0');
    byte_put(bytes, 0, header.id_length);
    byte_put(bytes, 1, header.color_map_type);
    byte_put(bytes, 2, header.image_type);
    // An odd offset for a two-byte field: copying a struct whole could bring in padding here.
    u16_put(bytes, 3, header.color_map_first_entry);
    u16_put(bytes, 5, header.color_map_length);
    byte_put(bytes, 7, header.color_map_entry_size);
    u16_put(bytes, 8, header.x_origin);
    u16_put(bytes, 10, header.y_origin);
    u16_put(bytes, 12, header.width);
    u16_put(bytes, 14, header.height);
    byte_put(bytes, 16, header.pixel_depth);
    byte_put(bytes, 17, header.image_descriptor);
    return bytes;
}
