// raster.h -- the 24-bit uncompressed TGA raster of the tool chain.
//
// File layout: an 18-byte header, then the pixel rows, nothing else.
//
//   offset  bytes  field                     offset  bytes  field
//        0      1  id_length                     10      2  y_origin
//        1      1  color_map_type (0)            12      2  width
//        2      1  image_type (2)                14      2  height
//        3      2  color_map_first_entry         16      1  pixel_depth
//        5      2  color_map_length              17      1  image_descriptor
//        7      1  color_map_entry_size
//        8      2  x_origin                 two-byte fields low byte first
//
// An image ID field of id_length bytes may follow the header; the pixel
// data comes after it (tga_pixel_offset): height rows of width * 3 bytes, no
// padding in the file.  The loaders of pixels take only 24 bits per pixel
// (tga_pixels_supported); the chain writes no ID field.  In memory each row takes
// row_stride bytes, width * 3 rounded up to a multiple of 4; pixel (x, y)
// is the three bytes at y * row_stride + 3 * x, y counting rows in stored
// order.  The library never looks at bit 5 of image_descriptor.
//
//   raster_read(path, raster)          load a file whole: 1 or 0
//   raster_read_header(path, header)   load only its header, of any pixel depth: 1 or 0
//   raster_make_header(width, height)  the header of a new raster
//   raster_create(header, raster)      a new raster, all pixels zero: 1 or 0
//   raster_get_pixel(raster, x, y, out)   copy a pixel; outside: out unchanged
//   raster_set_pixel(raster, x, y, in)    store a pixel; outside: ignored
//   raster_write(raster, stream)       header and rows to an open stream: 1 or 0
//   raster_write_header(header, stream)  the 18 header bytes to an open stream, id_length
//                                      0 (no ID field is written): 1 or 0
//   raster_open(path, header, file)    open a file and test its header and length
//                                      as raster_read does, at its first row: 1 or 0
//   tga_pixel_offset(header)           the file offset of the first pixel row
//   raster_map(path, map, raster, view[, read])
//                                      load a file as raster_read does, its
//                                      pixels seen in place through map when it is
//                                      a regular file (read in as file_map's read
//                                      says), else read into raster: 1 or 0
//   raster_view(raster)                a loaded raster's pixels as a RasterView
//   raster_free(raster)                release the pixels
//   raster_size_allowed(width, height) 1 when a raster of that many pixels
//                                      may be made or decoded (raster_pixel_limit)
//
// An elevation raster holds one signed 24-bit elevation per pixel, low byte
// first (blue, green, red); ELEVATION_VOID marks a DEM void.
//
//   elevation_get(raster, x, y)        the elevation of a pixel inside
//   elevation_set(raster, x, y, value) store the low 24 bits; outside: ignored
//   elevation_decode(pixel)            the elevation three pixel bytes hold
//   elevation_encode(pixel, value)     store the low 24 bits of value there
//
// The library prints nothing; its callers report failures.
#ifndef RASTER_RASTER_H
#define RASTER_RASTER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform.h"

constexpr int TGA_HEADER_SIZE = 18;
constexpr int TGA_BYTES_PER_PIXEL = 3;
constexpr std::uint8_t TGA_TYPE_TRUE_COLOR = 2;
// Bit 5 of image_descriptor: the first stored row is the top row.
constexpr std::uint8_t TGA_TOP_FIRST = 0x20;

struct TGAFILEHEADER {
    std::uint8_t id_length;
    std::uint8_t color_map_type;
    std::uint8_t image_type;
    std::uint16_t color_map_first_entry;
    std::uint16_t color_map_length;
    std::uint8_t color_map_entry_size;
    std::uint16_t x_origin;
    std::uint16_t y_origin;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t pixel_depth;
    std::uint8_t image_descriptor;
};

// A raster's pixel bytes, owned.  A buffer made at a size is all zero: the
// memory comes zeroed from the system (calloc: a large block as fresh zero
// pages) rather than through a pass over it, so a large raster's pages are
// first touched where its pixels are stored, not all at once when it is
// made.  Copies copy the bytes; a moved-from buffer is empty.
class PixelBuffer {
public:
    PixelBuffer() = default;
    explicit PixelBuffer(std::size_t size);  // throws std::bad_alloc
    PixelBuffer(const PixelBuffer& other);
    PixelBuffer& operator=(const PixelBuffer& other);
    PixelBuffer(PixelBuffer&& other) noexcept { swap(other); }
    PixelBuffer& operator=(PixelBuffer&& other) noexcept
    {
        PixelBuffer(std::move(other)).swap(*this);
        return *this;
    }
    ~PixelBuffer() { std::free(bytes_); }

    unsigned char* data() noexcept { return bytes_; }
    const unsigned char* data() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    unsigned char* begin() noexcept { return bytes_; }
    unsigned char* end() noexcept { return bytes_ + size_; }
    const unsigned char* begin() const noexcept { return bytes_; }
    const unsigned char* end() const noexcept { return bytes_ + size_; }
    unsigned char& operator[](std::size_t at) noexcept { return bytes_[at]; }
    const unsigned char& operator[](std::size_t at) const noexcept { return bytes_[at]; }
    void swap(PixelBuffer& other) noexcept
    {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
    }

private:
    unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};
bool operator==(const PixelBuffer& a, const PixelBuffer& b);
inline bool operator!=(const PixelBuffer& a, const PixelBuffer& b)
{
    return !(a == b);
}

struct RasterImage {
    TGAFILEHEADER header;
    std::int32_t row_stride;
    PixelBuffer pixels;
};

// A raster's pixels read-only, wherever they lie: row y starts at
// pixels + y * row_stride.
struct RasterView {
    TGAFILEHEADER header;
    const unsigned char* pixels;
    std::size_t row_stride;
};

constexpr std::int32_t ELEVATION_VOID = -1;
// The sign bit of a 24-bit elevation, and the span the 24 bits wrap around.
constexpr std::int32_t ELEVATION_SIGN = 1 << 23;
constexpr std::int32_t ELEVATION_WRAP = 1 << 24;

// The header fields from and to their 18 bytes on disk.
void tga_header_decode(const unsigned char bytes[TGA_HEADER_SIZE], TGAFILEHEADER& header);
void tga_header_encode(const TGAFILEHEADER& header, unsigned char bytes[TGA_HEADER_SIZE]);
// 1 when the header is of the one kind the chain reads: no colour map,
// uncompressed true colour.
int tga_header_supported(const TGAFILEHEADER& header);
// 1 when the pixels are those the chain reads: 24 bits, three bytes each.
int tga_pixels_supported(const TGAFILEHEADER& header);
std::int64_t tga_pixel_offset(const TGAFILEHEADER& header);
std::int32_t raster_row_stride(std::int32_t width);

int raster_read(const char* path, RasterImage& raster);
int raster_read_header(const char* path, TGAFILEHEADER& header);
TGAFILEHEADER raster_make_header(std::int32_t width, std::int32_t height);
int raster_create(const TGAFILEHEADER& header, RasterImage& raster);

// The most pixels a program makes, writes or decodes as one raster: 2^28
// (16384 x 16384), or the value of SCENERY_MAX_PIXELS when that is a whole
// number of at least 1.  A larger raster is refused before anything is
// allocated or written; its caller prints RASTER_SIZE_MESSAGE with the width,
// the height and the limit.
constexpr const char* PIXEL_LIMIT_VARIABLE = "SCENERY_MAX_PIXELS";
constexpr std::uint64_t PIXEL_LIMIT_DEFAULT = std::uint64_t{1} << 28;
constexpr const char* RASTER_SIZE_MESSAGE =
    "Refusing a raster of %lld x %lld pixels: more than %llu pixels "
    "(SCENERY_MAX_PIXELS raises the limit).\n";
std::uint64_t raster_pixel_limit();
int raster_size_allowed(std::int64_t width, std::int64_t height);
void raster_get_pixel(const RasterImage& raster, std::int32_t x, std::int32_t y,
                      unsigned char out[TGA_BYTES_PER_PIXEL]);
void raster_set_pixel(RasterImage& raster, std::int32_t x, std::int32_t y,
                      const unsigned char in[TGA_BYTES_PER_PIXEL]);
int raster_write(const RasterImage& raster, std::FILE* stream);
int raster_write_header(const TGAFILEHEADER& header, std::FILE* stream);
int raster_open(const char* path, TGAFILEHEADER& header, FilePtr& file);
int raster_map(const char* path, MappedBytes& map, RasterImage& raster, RasterView& view,
               MapRead read = MAP_READ_AT_ONCE);
RasterView raster_view(const RasterImage& raster);
void raster_free(RasterImage& raster);

std::int32_t elevation_get(const RasterImage& raster, std::int32_t x, std::int32_t y);
void elevation_set(RasterImage& raster, std::int32_t x, std::int32_t y, std::int32_t value);

// The one statement of the encoding: 24 bits, low byte first, two's
// complement ("-1 is FF FF FF").  Inline, as the per-pixel loops use it.
inline std::int32_t elevation_decode(const unsigned char* pixel)
{
    const std::int32_t bits = pixel[0] | (pixel[1] << 8) | (pixel[2] << 16);
    return bits >= ELEVATION_SIGN ? bits - ELEVATION_WRAP : bits;
}

inline void elevation_encode(unsigned char* pixel, std::int32_t value)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    pixel[0] = static_cast<unsigned char>(bits & 0xFF);
    pixel[1] = static_cast<unsigned char>((bits >> 8) & 0xFF);
    pixel[2] = static_cast<unsigned char>((bits >> 16) & 0xFF);
}

#endif
