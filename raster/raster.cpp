// raster.cpp -- loading, making and writing 24-bit TGA rasters.
#include "raster.h"

#include "platform.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Byte offsets of the header fields.
constexpr int OFFSET_ID_LENGTH = 0;
constexpr int OFFSET_COLOR_MAP_TYPE = 1;
constexpr int OFFSET_IMAGE_TYPE = 2;
constexpr int OFFSET_COLOR_MAP_FIRST_ENTRY = 3;
constexpr int OFFSET_COLOR_MAP_LENGTH = 5;
constexpr int OFFSET_COLOR_MAP_ENTRY_SIZE = 7;
constexpr int OFFSET_X_ORIGIN = 8;
constexpr int OFFSET_Y_ORIGIN = 10;
constexpr int OFFSET_WIDTH = 12;
constexpr int OFFSET_HEIGHT = 14;
constexpr int OFFSET_PIXEL_DEPTH = 16;
constexpr int OFFSET_IMAGE_DESCRIPTOR = 17;

// Values of a new raster's header.
constexpr std::uint8_t NEW_COLOR_MAP_ENTRY_SIZE = 24;
constexpr std::uint8_t NEW_PIXEL_DEPTH = 24;

// The bytes are combined by arithmetic, so the result depends neither on the host's byte order nor
// on alignment, and odd offsets such as 3 and 5 work. The bytes 0x84 0x01 give 0x84 + 0x01 * 256 =
// 388.
std::uint16_t u16_get(const unsigned char* bytes, int offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void u16_put(unsigned char* bytes, int offset, std::uint16_t value)
{
    bytes[offset] = static_cast<unsigned char>(value & 0xFF);
    bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
}

// Opens path and reads and tests its header: steps shared by both loaders.
FilePtr header_file_open(const char* path, TGAFILEHEADER& header)
{
    FilePtr file = file_open(path, "rb");
    if (!file) return file;
    unsigned char bytes[TGA_HEADER_SIZE];
    if (std::fread(bytes, 1, TGA_HEADER_SIZE, file.get()) != TGA_HEADER_SIZE) {
        // An empty handle is the failure result; the stream opened above is closed as file goes
        // out of scope.
        return FilePtr(nullptr, std::fclose);
    }
    // The caller's header is filled before its kind is tested, so it may hold a refused file's
    // values. Both callers therefore decode into a local and copy it out only on success.
    tga_header_decode(bytes, header);
    if (!tga_header_supported(header)) return FilePtr(nullptr, std::fclose);
    return file;
}

bool inside(const RasterImage& raster, std::int32_t x, std::int32_t y)
{
    return x >= 0 && y >= 0 && x < raster.header.width && y < raster.header.height;
}

// Makes no bounds test; x and y must already be inside. Both factors are widened before
// multiplying, so a large raster's offset does not overflow 32 bits. With a stride of 1164 (width
// 388), pixel (2, 1) starts at 1164 + 6 = 1170.
std::size_t pixel_offset(const RasterImage& raster, std::int32_t x, std::int32_t y)
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.row_stride) +
           static_cast<std::size_t>(TGA_BYTES_PER_PIXEL) * static_cast<std::size_t>(x);
}

}  // namespace

// Goes field by field because the two-byte fields sit at odd offsets on disk, while the struct may
// be padded to align them; copying the 18 bytes over it in one piece would misplace them. Nothing
// is validated here.
void tga_header_decode(const unsigned char bytes[TGA_HEADER_SIZE], TGAFILEHEADER& header)
{
    header.id_length = bytes[OFFSET_ID_LENGTH];
    header.color_map_type = bytes[OFFSET_COLOR_MAP_TYPE];
    header.image_type = bytes[OFFSET_IMAGE_TYPE];
    header.color_map_first_entry = u16_get(bytes, OFFSET_COLOR_MAP_FIRST_ENTRY);
    header.color_map_length = u16_get(bytes, OFFSET_COLOR_MAP_LENGTH);
    header.color_map_entry_size = bytes[OFFSET_COLOR_MAP_ENTRY_SIZE];
    header.x_origin = u16_get(bytes, OFFSET_X_ORIGIN);
    header.y_origin = u16_get(bytes, OFFSET_Y_ORIGIN);
    header.width = u16_get(bytes, OFFSET_WIDTH);
    header.height = u16_get(bytes, OFFSET_HEIGHT);
    header.pixel_depth = bytes[OFFSET_PIXEL_DEPTH];
    header.image_descriptor = bytes[OFFSET_IMAGE_DESCRIPTOR];
}

void tga_header_encode(const TGAFILEHEADER& header, unsigned char bytes[TGA_HEADER_SIZE])
{
    bytes[OFFSET_ID_LENGTH] = header.id_length;
    bytes[OFFSET_COLOR_MAP_TYPE] = header.color_map_type;
    bytes[OFFSET_IMAGE_TYPE] = header.image_type;
    u16_put(bytes, OFFSET_COLOR_MAP_FIRST_ENTRY, header.color_map_first_entry);
    u16_put(bytes, OFFSET_COLOR_MAP_LENGTH, header.color_map_length);
    bytes[OFFSET_COLOR_MAP_ENTRY_SIZE] = header.color_map_entry_size;
    u16_put(bytes, OFFSET_X_ORIGIN, header.x_origin);
    u16_put(bytes, OFFSET_Y_ORIGIN, header.y_origin);
    u16_put(bytes, OFFSET_WIDTH, header.width);
    u16_put(bytes, OFFSET_HEIGHT, header.height);
    bytes[OFFSET_PIXEL_DEPTH] = header.pixel_depth;
    bytes[OFFSET_IMAGE_DESCRIPTOR] = header.image_descriptor;
}

int tga_header_supported(const TGAFILEHEADER& header)
{
    // Pixel depth is left to tga_pixels_supported, so that raster_read_header can still report
    // files of other depths.
    return header.color_map_type == 0 && header.image_type == TGA_TYPE_TRUE_COLOR ? 1 : 0;
}

int tga_pixels_supported(const TGAFILEHEADER& header)
{
    return header.pixel_depth == TGA_BYTES_PER_PIXEL * 8 ? 1 : 0;
}

std::int64_t tga_pixel_offset(const TGAFILEHEADER& header)
{
    return TGA_HEADER_SIZE + static_cast<std::int64_t>(header.id_length);
}

std::int32_t raster_row_stride(std::int32_t width)
{
    // Rounds up to a multiple of 4 through integer division: width 5 has 15 bytes, 14 / 4 = 3,
    // giving 16; width 4 has 12 bytes, 11 / 4 = 2, giving 12. Width 0 gives 4, not 0, because -1 /
    // 4 truncates to 0.
    return ((TGA_BYTES_PER_PIXEL * width - 1) / 4) * 4 + 4;
}

// Opens a raster, tests its header and its length and passes over its ID
// field: a file too short for the rows its header promises fails before
// anything is allocated, as a short last row would.
int raster_open(const char* path, TGAFILEHEADER& header, FilePtr& file)
{
    TGAFILEHEADER read;
    FilePtr opened = header_file_open(path, read);
    if (!opened) return 0;
    if (!tga_pixels_supported(read)) return 0;
    const std::size_t row_bytes = static_cast<std::size_t>(read.width) * TGA_BYTES_PER_PIXEL;
    // Computed in 64 bits, since the largest 16-bit sides need about 12.9 thousand million bytes.
    // A 388 x 474 file without an ID field needs 18 + 1164 * 474 = 551754.
    const std::int64_t needed = tga_pixel_offset(read) + static_cast<std::int64_t>(row_bytes) * read.height;
    const std::int64_t size = file_size(opened.get());
    // A negative size skips this test, and a short file is then noticed only when a row read falls
    // short. Bytes beyond the last row are accepted.
    if (size >= 0 && size < needed) return 0;
    // Zero rows of a non-zero width are refused, while a width of 0 passes with any height.
    if (read.height == 0 && read.width != 0) return 0;
    // Read rather than sought over, so that a pipe is passed over too.
    unsigned char id_field[UINT8_MAX];
    // id_length is one byte, so the 255-byte buffer holds the longest field. Afterwards the stream
    // stands at the first pixel row, where rows_load starts reading.
    if (read.id_length != 0 && std::fread(id_field, 1, read.id_length, opened.get()) != read.id_length) return 0;
    // The outputs are assigned only after every test has passed, so a failed call leaves the
    // caller's header and file as they were.
    header = read;
    file = std::move(opened);
    return 1;
}

namespace {

// Reads the rows of an opened raster into a new RasterImage, a read per row
// (the stream reads large rows straight into the pixels).
int rows_load(std::FILE* file, const TGAFILEHEADER& header, RasterImage& raster)
{
    const std::size_t row_bytes = static_cast<std::size_t>(header.width) * TGA_BYTES_PER_PIXEL;
    RasterImage loaded;
    if (!raster_create(header, loaded)) return 0;
    for (std::size_t y = 0; y < header.height; ++y) {
        // Rows are row_stride apart in memory but packed in the file, so each needs its own
        // destination. The padding bytes keep the zeros raster_create gave them.
        unsigned char* row = loaded.pixels.data() + y * static_cast<std::size_t>(loaded.row_stride);
        if (std::fread(row, 1, row_bytes, file) != row_bytes) return 0;
    }
    // Moved out only when complete: a read that fails halfway leaves the caller's raster
    // unchanged.
    raster = std::move(loaded);
    return 1;
}

}  // namespace

// Loads a raster whole.
int raster_read(const char* path, RasterImage& raster)
{
    TGAFILEHEADER header;
    FilePtr file(nullptr, std::fclose);
    if (!raster_open(path, header, file)) return 0;
    return rows_load(file.get(), header, raster);
}

// The view borrows the pixels, so it must not be used after the raster is freed, reassigned or
// destroyed.
RasterView raster_view(const RasterImage& raster)
{
    return RasterView{raster.header, raster.pixels.data(), static_cast<std::size_t>(raster.row_stride)};
}

// The rows on disk follow the header without padding, so a mapped file's
// pixels are used where they lie.  A file that cannot be mapped (a pipe) is
// read as raster_read reads it.
int raster_map(const char* path, MappedBytes& map, RasterImage& raster, RasterView& view, MapRead read)
{
    TGAFILEHEADER header;
    FilePtr file(nullptr, std::fclose);
    if (!raster_open(path, header, file)) return 0;
    MappedBytes mapped;
    // An empty raster has no pixels to map, so it takes the rows_load path below.
    if (header.width != 0 && header.height != 0 && file_map(file.get(), mapped, read)) {
        map = mapped;
        // The view points into the mapped bytes, so map must be kept as long as the view is used;
        // raster stays untouched on this path. The stride here is the packed one, 15 for width 5
        // where a loaded raster has 16, so rows must be stepped by view.row_stride.
        view = RasterView{header, map.bytes.get() + tga_pixel_offset(header),
                          static_cast<std::size_t>(header.width) * TGA_BYTES_PER_PIXEL};
        return 1;
    }
    if (!rows_load(file.get(), header, raster)) return 0;
    view = raster_view(raster);
    return 1;
}

int raster_read_header(const char* path, TGAFILEHEADER& header)
{
    TGAFILEHEADER read;
    if (!header_file_open(path, read)) return 0;
    header = read;
    return 1;
}

TGAFILEHEADER raster_make_header(std::int32_t width, std::int32_t height)
{
    TGAFILEHEADER header = {};
    header.image_type = TGA_TYPE_TRUE_COLOR;
    header.color_map_entry_size = NEW_COLOR_MAP_ENTRY_SIZE;
    // Only the low 16 bits fit the header field: 65536 would become 0, so both sides must be at
    // most 65535.
    header.width = static_cast<std::uint16_t>(width & 0xFFFF);
    header.height = static_cast<std::uint16_t>(height & 0xFFFF);
    header.pixel_depth = NEW_PIXEL_DEPTH;
    return header;
}

PixelBuffer::PixelBuffer(std::size_t size)
{
    // A zero size keeps the null pointer. calloc may return null for zero bytes, which the test
    // below would take for lack of memory.
    if (size == 0) return;
    bytes_ = static_cast<unsigned char*>(std::calloc(size, 1));
    if (!bytes_) throw std::bad_alloc();
    size_ = size;
}

PixelBuffer::PixelBuffer(const PixelBuffer& other) : PixelBuffer(other.size_)
{
    if (size_) std::memcpy(bytes_, other.bytes_, size_);
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other)
{
    // The copy is made before anything is released, so if its allocation throws, this buffer keeps
    // its contents. The old bytes are freed with the temporary.
    if (this != &other) PixelBuffer(other).swap(*this);
    return *this;
}

bool operator==(const PixelBuffer& a, const PixelBuffer& b)
{
    // Empty buffers may hold null pointers, which must not be passed to memcmp.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

int raster_create(const TGAFILEHEADER& header, RasterImage& raster)
{
    RasterImage made;
    made.header = header;
    made.row_stride = raster_row_stride(header.width);
    try {
        made.pixels = PixelBuffer(static_cast<std::size_t>(made.row_stride) * header.height);
    } catch (const std::bad_alloc&) {
        // Turns the exception into the 0 that callers test; raster has not been touched yet.
        return 0;
    }
    raster = std::move(made);
    return 1;
}

std::uint64_t raster_pixel_limit()
{
    if (const char* setting = std::getenv(PIXEL_LIMIT_VARIABLE)) {
        // Only a plain whole number counts; anything else keeps the default.
        char* end = nullptr;
        const unsigned long long limit = std::strtoull(setting, &end, 10);
        // Rejects text without digits, trailing characters ("1e6" stops at the e), a leading
        // minus, which strtoull would wrap to a huge number, and 0.
        if (end != setting && *end == '\0' && setting[0] != '-' && limit >= 1) return limit;
    }
    return PIXEL_LIMIT_DEFAULT;
}

int raster_size_allowed(std::int64_t width, std::int64_t height)
{
    if (width < 0 || height < 0) return 0;
    // Both sides below 2^32, so the product cannot wrap.
    if (width >= (std::int64_t{1} << 32) || height >= (std::int64_t{1} << 32)) return 0;
    // The limit itself is allowed: by default 16384 x 16384 passes and 16385 x 16384 does not. A
    // zero side always passes.
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= raster_pixel_limit();
}

void raster_get_pixel(const RasterImage& raster, std::int32_t x, std::int32_t y,
                      unsigned char out[TGA_BYTES_PER_PIXEL])
{
    if (!inside(raster, x, y)) return;
    const unsigned char* pixel = raster.pixels.data() + pixel_offset(raster, x, y);
    out[0] = pixel[0];
    out[1] = pixel[1];
    out[2] = pixel[2];
}

void raster_set_pixel(RasterImage& raster, std::int32_t x, std::int32_t y,
                      const unsigned char in[TGA_BYTES_PER_PIXEL])
{
    if (!inside(raster, x, y)) return;
    unsigned char* pixel = raster.pixels.data() + pixel_offset(raster, x, y);
    pixel[0] = in[0];
    pixel[1] = in[1];
    pixel[2] = in[2];
}

// The chain writes no ID field, so the header says there is none, whatever
// the file the header came from had.
int raster_write_header(const TGAFILEHEADER& header, std::FILE* stream)
{
    TGAFILEHEADER written = header;
    written.id_length = 0;
    unsigned char bytes[TGA_HEADER_SIZE];
    tga_header_encode(written, bytes);
    return std::fwrite(bytes, 1, TGA_HEADER_SIZE, stream) == TGA_HEADER_SIZE ? 1 : 0;
}

// Writes width * 3 bytes of each row and leaves out the padding, as raster_open expects. It stops
// at the first failure. A result of 1 means the stream took the bytes; buffered data can still
// fail when the caller flushes or closes it.
int raster_write(const RasterImage& raster, std::FILE* stream)
{
    int ok = raster_write_header(raster.header, stream);
    const std::size_t row_bytes = static_cast<std::size_t>(raster.header.width) * TGA_BYTES_PER_PIXEL;
    for (std::size_t y = 0; ok && y < raster.header.height; ++y) {
        const unsigned char* row = raster.pixels.data() + y * static_cast<std::size_t>(raster.row_stride);
        ok = std::fwrite(row, 1, row_bytes, stream) == row_bytes;
    }
    return ok;
}

void raster_free(RasterImage& raster)
{
    // Swapping with an empty temporary frees the memory at the end of this statement, so freeing a
    // raster twice does no harm.
    PixelBuffer().swap(raster.pixels);
    raster.header = TGAFILEHEADER{};
    raster.row_stride = 0;
}

// Unlike elevation_set, this makes no bounds test, so the caller must pass a pixel inside the
// raster.
std::int32_t elevation_get(const RasterImage& raster, std::int32_t x, std::int32_t y)
{
    return elevation_decode(raster.pixels.data() + pixel_offset(raster, x, y));
}

// Values outside -8388608 to 8388607 wrap: 8388608 reads back as -8388608. Storing -1 marks the
// pixel as ELEVATION_VOID.
void elevation_set(RasterImage& raster, std::int32_t x, std::int32_t y, std::int32_t value)
{
    if (!inside(raster, x, y)) return;
    elevation_encode(raster.pixels.data() + pixel_offset(raster, x, y), value);
}
