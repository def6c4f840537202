// elevation_grid.cpp -- the profiles of a USGS ASCII DEM placed on a grid.
//
// The grid's origin is the south-west corner of the extent of the type A
// corners and its spacing the smallest x and y resolution.  Each type B
// profile is one column: its first point goes to the column and row of the
// profile's own x and y, each later point one row further north.
//
//   row height-1  +---------------+   north
//                 |   ^   ^   ^   |
//                 |   |   |   |   |   a profile: points south to north
//   row 0         +---------------+   south
//              column 0        column width-1
//
// The profiles are read as tokens from large blocks of the file in memory.
// A carriage return is white space to every token rule, so a file with CR LF
// line ends reads as it would with its line ends translated.
#include "relief.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// Characters of a real token's run looked at at once to find where its
// number ends; no block is smaller.
constexpr std::size_t REAL_RUN_WINDOW = 1024;
// Bytes the block holds after its data: a zero byte that ends every scan,
// and room for an eight-byte load that starts at it.
constexpr std::size_t BLOCK_TAIL = 1 + 8;
// Decimal digits an integer elevation may have to be converted exactly
// without the general real conversion.
constexpr int EXACT_DIGITS = 15;
// Grid indices are kept within this far from the origin: far outside any
// raster, and small enough that rows and corner scores cannot overflow.
constexpr double GRID_INDEX_LIMIT = 1 << 30;

constexpr bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// The white space that separates tokens (the C locale's).
constexpr bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// How dem_read_number sees a character: passed over, the start of a number,
// or a zero byte, which may be the mark after the end of the block.
enum CharacterClass : unsigned char { CLASS_OTHER, CLASS_NUMBER, CLASS_ZERO };

constexpr std::array<CharacterClass, 256> character_classes()
{
    std::array<CharacterClass, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool number = (c >= '0' && c <= '9') || c == '-' || c == '.';
        classes[c] = c == 0 ? CLASS_ZERO : number ? CLASS_NUMBER : CLASS_OTHER;
    }
    return classes;
}

constexpr std::array<CharacterClass, 256> CHARACTER_CLASS = character_classes();

constexpr std::array<bool, 256> space_characters()
{
    std::array<bool, 256> spaces{};
    for (int c = 0; c < 256; ++c) spaces[c] = is_space(c);
    return spaces;
}

constexpr std::array<bool, 256> SPACE_CHARACTER = space_characters();

// A character that may start a number token.
bool starts_number(int c)
{
    return is_digit(c) || c == '-' || c == '+' || c == '.';
}

// Makes at least wanted bytes available from pos, unless the file ends
// first, keeping the unread bytes; false when none are left.
bool stream_fill(DemStream& stream, std::size_t wanted)
{
    if (stream.end - stream.pos >= wanted || stream.at_end) return stream.end > stream.pos;
    const std::size_t rest = stream.end - stream.pos;
    std::memmove(stream.block.data(), stream.block.data() + stream.pos, rest);
    stream.pos = 0;
    stream.end = rest;
    const std::size_t room = stream.block.size() - BLOCK_TAIL - stream.end;
    const std::size_t got = std::fread(stream.block.data() + stream.end, 1, room, stream.file.get());
    stream.end += got;
    if (got < room) stream.at_end = true;
    stream.block[stream.end] = '\0';
    return stream.end > stream.pos;
}

// The character at pos, or EOF when the file has ended.
inline int stream_peek(DemStream& stream)
{
    if (stream.pos == stream.end && !stream_fill(stream, 1)) return EOF;
    return static_cast<unsigned char>(stream.block[stream.pos]);
}

// Passes over white space; the character after it, or EOF.  The zero byte
// after the block ends the scan.
int skip_space(DemStream& stream)
{
    for (;;) {
        const char* p = stream.block.data() + stream.pos;
        while (SPACE_CHARACTER[static_cast<unsigned char>(*p)]) ++p;
        stream.pos = static_cast<std::size_t>(p - stream.block.data());
        if (stream.pos < stream.end) return static_cast<unsigned char>(*p);
        if (!stream_fill(stream, 1)) return EOF;
    }
}

// Length of the real number at the start of text: sign, digits with a
// point, and an exponent letter with its sign and digits; 0 when text does
// not start with digits (after a sign and a point).
std::size_t real_number_length(const char* text, std::size_t length)
{
    std::size_t i = 0;
    bool digits = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < length && is_digit(text[i])) {
        ++i;
        digits = true;
    }
    if (i < length && text[i] == '.') {
        ++i;
        while (i < length && is_digit(text[i])) {
            ++i;
            digits = true;
        }
    }
    if (!digits) return 0;
    if (i < length && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        std::size_t j = i + 1;
        if (j < length && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < length && is_digit(text[j])) {
            while (j < length && is_digit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

std::int32_t clamp_to_int32(std::int64_t value)
{
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Profiles read but not yet stored.  A profile is a column of the raster,
// and storing it point by point touches one memory page per row.  In a
// raster of up to DIRECT_STORE_LIMIT bytes those pages stay within the
// processor's address cache and the points are stored as they are read;
// in a larger one the batch stores a group of profiles row by row instead,
// each row's points side by side.  Within a row the profiles are stored in
// file order, so where two of them share a cell the later one wins as
// before.
struct ProfileBatch {
    struct Staged {
        unsigned char* column;   // pixel (column, 0) of the raster
        std::int64_t first_row;  // row of the profile's first point
        std::size_t start;       // its first value in values
        std::size_t count;       // its number of values
    };
    std::vector<std::int32_t> values;  // elevations as they are stored
    std::vector<Staged> profiles;
    bool direct = false;               // points are stored as they are read
    bool staging = false;              // the current profile's points are kept
    // The next point's pixel when stored as read, and its rows left.
    unsigned char* pixel = nullptr;
    std::int64_t row = 0;
    std::int64_t height = 0;
    std::size_t stride = 0;
};

// Profiles and values a batch holds before it is stored.
constexpr std::size_t BATCH_PROFILES = 32;
constexpr std::size_t BATCH_VALUES = 1 << 18;
// Rows of a band of the raster that a batch is stored in at a time.
constexpr std::int64_t BATCH_BAND_ROWS = 64;

void batch_setup(ProfileBatch& batch, const RasterImage& raster)
{
    batch.direct = raster.pixels.size() <= DIRECT_STORE_LIMIT;
    batch.height = raster.header.height;
    batch.stride = static_cast<std::size_t>(raster.row_stride);
    if (!batch.direct) batch.values.reserve(BATCH_VALUES);
}

// Starts a profile whose first point is at column, row; a column outside
// the raster, or a raster without rows (and so without pixels), keeps none
// of its values.
void batch_profile_begin(ProfileBatch& batch, RasterImage& raster, std::int32_t column,
                         std::int64_t row)
{
    batch.staging = column >= 0 && column < raster.header.width && raster.header.height > 0;
    if (!batch.staging) return;
    unsigned char* pixels =
        raster.pixels.data() + static_cast<std::size_t>(TGA_BYTES_PER_PIXEL) * column;
    if (batch.direct) {
        batch.pixel = pixels;
        batch.row = row;
        return;
    }
    batch.profiles.push_back({pixels, row, batch.values.size(), 0});
}

// Stores or keeps one point of the current profile, as elevation_set stores
// a value (low byte first); a row outside the raster is left out.
inline void point_keep(ProfileBatch& batch, std::int32_t value)
{
    if (!batch.direct) {
        batch.values.push_back(value);
        return;
    }
    if (batch.row >= 0 && batch.row < batch.height) {
        unsigned char* pixel = batch.pixel + static_cast<std::size_t>(batch.row) * batch.stride;
        const auto bits = static_cast<std::uint32_t>(value);
        pixel[0] = static_cast<unsigned char>(bits & 0xFF);
        pixel[1] = static_cast<unsigned char>((bits >> 8) & 0xFF);
        pixel[2] = static_cast<unsigned char>((bits >> 16) & 0xFF);
    }
    ++batch.row;
}

// One point of the current profile: the void rule, then the truncated value
// is kept; counted when it is positive.
inline void point_stage(ProfileBatch& batch, double value, std::int64_t& positives)
{
    const double elevation = dem_void_rule(value);
    if (batch.staging) point_keep(batch, elevation_truncate(elevation));
    if (elevation > 0.0) ++positives;
}

// point_stage for an integer of up to EXACT_DIGITS digits: the same rules
// worked out on the integer, whose double is exact.
inline void point_stage_whole(ProfileBatch& batch, std::int64_t value, std::int64_t& positives)
{
    const std::int64_t elevation =
        value == static_cast<std::int64_t>(DEM_VOID_VALUE) ||
                value == static_cast<std::int64_t>(DEM_NODATA_VALUE)
            ? ELEVATION_VOID
            : value;
    if (batch.staging) point_keep(batch, clamp_to_int32(elevation));
    if (elevation > 0) ++positives;
}

// Stores the batch's profiles into the raster, as elevation_set stores a
// value (low byte first), leaving out rows outside the raster.  The rows go
// in bands of BATCH_BAND_ROWS; within a band each profile in file order
// stores its rows, so the pages of a band are shared by all the profiles.
void batch_store(ProfileBatch& batch, RasterImage& raster)
{
    std::int64_t low = raster.header.height;
    std::int64_t high = 0;
    for (const ProfileBatch::Staged& staged : batch.profiles) {
        low = std::min(low, std::max<std::int64_t>(staged.first_row, 0));
        high = std::max(high, std::min<std::int64_t>(
                                  staged.first_row + static_cast<std::int64_t>(staged.count),
                                  raster.header.height));
    }
    const std::size_t stride = static_cast<std::size_t>(raster.row_stride);
    for (std::int64_t band = low; band < high; band += BATCH_BAND_ROWS) {
        const std::int64_t band_end = std::min(band + BATCH_BAND_ROWS, high);
        for (const ProfileBatch::Staged& staged : batch.profiles) {
            const std::int64_t first = std::max(band, staged.first_row);
            const std::int64_t last =
                std::min(band_end, staged.first_row + static_cast<std::int64_t>(staged.count));
            if (first >= last) continue;
            const std::int32_t* value =
                batch.values.data() + staged.start + (first - staged.first_row);
            unsigned char* pixel = staged.column + static_cast<std::size_t>(first) * stride;
            for (std::int64_t row = first; row < last; ++row, ++value, pixel += stride) {
                const auto bits = static_cast<std::uint32_t>(*value);
                pixel[0] = static_cast<unsigned char>(bits & 0xFF);
                pixel[1] = static_cast<unsigned char>((bits >> 8) & 0xFF);
                pixel[2] = static_cast<unsigned char>((bits >> 16) & 0xFF);
            }
        }
    }
    batch.values.clear();
    batch.profiles.clear();
}

// Ends the current profile; the batch is stored once it is full.
void batch_profile_end(ProfileBatch& batch, RasterImage& raster)
{
    if (batch.staging && !batch.direct) {
        batch.profiles.back().count = batch.values.size() - batch.profiles.back().start;
    }
    batch.staging = false;
    if (batch.profiles.size() >= BATCH_PROFILES || batch.values.size() >= BATCH_VALUES) {
        batch_store(batch, raster);
    }
}

// The nine tokens that start a profile; the x and y of its first point and
// its number of points are the ones used.  0 when the file ends among them.
struct ProfileStart {
    std::int32_t row_id;
    std::int32_t column_id;
    std::int32_t points;
    std::int32_t columns;
    double x;
    double y;
    double datum;
    double min_elevation;
    double max_elevation;
};

int profile_start_read(DemStream& stream, ProfileStart& start)
{
    return dem_read_integer(stream, start.row_id) && dem_read_integer(stream, start.column_id) &&
           dem_read_integer(stream, start.points) && dem_read_integer(stream, start.columns) &&
           dem_read_real(stream, start.x) && dem_read_real(stream, start.y) &&
           dem_read_real(stream, start.datum) && dem_read_real(stream, start.min_elevation) &&
           dem_read_real(stream, start.max_elevation);
}

// The general form of dem_read_number: token characters are gathered one
// block after another, so a token may cross the end of a block.
int number_read_across_blocks(DemStream& stream, double& value)
{
    for (;;) {
        const char* p = stream.block.data() + stream.pos;
        const char* const end = stream.block.data() + stream.end;
        while (p < end && !is_digit(*p) && *p != '-' && *p != '.') ++p;
        stream.pos = static_cast<std::size_t>(p - stream.block.data());
        if (p < end) break;
        if (!stream_fill(stream, 1)) return 0;
    }

    char token[DEM_TOKEN_LIMIT + 1];
    int length = 0;
    if (stream.block[stream.pos] == '-') {
        token[length++] = '-';
        ++stream.pos;
    }
    for (;;) {
        const char* p = stream.block.data() + stream.pos;
        const char* const end = stream.block.data() + stream.end;
        while (p < end && (is_digit(*p) || *p == '.')) {
            if (length < DEM_TOKEN_LIMIT) token[length++] = *p;
            ++p;
        }
        stream.pos = static_cast<std::size_t>(p - stream.block.data());
        if (p < end || !stream_fill(stream, 1)) break;
    }
    token[length] = '\0';
    value = text_to_double(token);
    stream.lookahead_held = true;
    return 1;
}

// Eight bytes from text as one number, the first byte lowest.
inline std::uint64_t load_eight(const char* text)
{
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, text, sizeof bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap64(bytes);
#endif
    return bytes;
}

// The index of the first byte whose high bit is set in flags (not 0).
inline int first_flagged_byte(std::uint64_t flags)
{
#if defined(__GNUC__)
    return __builtin_ctzll(flags) >> 3;
#else
    int index = 0;
    while (!((flags >> (8 * index)) & 0x80)) ++index;
    return index;
#endif
}

constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ULL;
constexpr std::uint64_t HIGH_BITS = 0x80 * EVERY_BYTE;
constexpr std::uint64_t LOW_SEVEN_BITS = 0x7F * EVERY_BYTE;

// The high bit of each byte of bytes that is not a blank.  Each byte is
// worked on alone: no sum carries into the next byte.
inline std::uint64_t non_blank_flags(std::uint64_t bytes)
{
    const std::uint64_t other = bytes ^ (' ' * EVERY_BYTE);
    return (((other & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | other) & HIGH_BITS;
}

// The high bit of each byte of bytes that is not a decimal digit.
inline std::uint64_t non_digit_flags(std::uint64_t bytes)
{
    const std::uint64_t low = bytes & LOW_SEVEN_BITS;
    const std::uint64_t from_zero = (low + (0x80 - '0') * EVERY_BYTE) & HIGH_BITS;
    const std::uint64_t past_nine = (low + (0x80 - '9' - 1) * EVERY_BYTE) & HIGH_BITS;
    return (bytes & HIGH_BITS) | (from_zero ^ HIGH_BITS) | past_nine;
}

// The value of eight digit bytes, the first byte the most significant
// digit; bytes that are zero count as leading zeros.
inline std::uint64_t eight_digits_value(std::uint64_t bytes)
{
    bytes = ((bytes & 0x0F0F0F0F0F0F0F0FULL) * 2561) >> 8;
    bytes = ((bytes & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    return ((bytes & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
}

// Length of the run of blanks at text, looked at eight bytes at a time; text
// must be followed by a byte that is no blank and seven readable bytes after
// it.
inline std::size_t blank_run(const char* text)
{
    std::size_t length = 0;
    for (;;) {
        const std::uint64_t flags = non_blank_flags(load_eight(text + length));
        if (flags) return length + static_cast<std::size_t>(first_flagged_byte(flags));
        length += 8;
    }
}

// The run of decimal digits at text: its value modulo 2^64 and in count its
// length.  Up to eight digits are converted at once; text must be followed
// by a byte that is no digit and seven readable bytes after it.
inline std::uint64_t digit_run(const char* text, int& count)
{
    std::uint64_t bytes = load_eight(text);
    std::uint64_t flags = non_digit_flags(bytes);
    if (flags) {
        count = first_flagged_byte(flags);
        if (count == 0) return 0;
        return eight_digits_value(bytes << (8 * (8 - count)));
    }
    std::uint64_t value = eight_digits_value(bytes);
    count = 8;
    for (;;) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(text[count])) - '0';
        if (digit > 9) return value;
        value = value * 10 + digit;
        ++count;
    }
}

// What number_scan_in_block found.
enum ScanResult {
    SCAN_ACROSS_BLOCKS,  // the number reaches the end of the block, or none is left in it
    SCAN_REAL,           // a number in value
    SCAN_WHOLE           // an integer of up to EXACT_DIGITS digits in whole
};

// dem_read_number for a number that lies inside the block, scanned in
// place: the zero byte after the block's last byte ends every scan.  An
// integer of up to EXACT_DIGITS digits is exact in a double and is given as
// an integer, without the general conversion.  On SCAN_ACROSS_BLOCKS the
// cursor is unchanged, else it is after the number.
inline ScanResult number_scan_in_block(const char*& cursor, const char* end, bool file_done,
                                       double& value, std::int64_t& whole)
{
    // The eight bytes at the number's start usually hold the whole number
    // too: they are loaded once for the blanks and the digits.
    const char* p = cursor;
    std::uint64_t bytes = 0;
    int in_bytes = 0;  // bytes of bytes that are the file's from p on
    for (;;) {
        bytes = load_eight(p);
        const std::uint64_t flags = non_blank_flags(bytes);
        if (!flags) {
            p += 8;
            continue;
        }
        const int blanks = first_flagged_byte(flags);
        p += blanks;
        bytes >>= 8 * blanks;
        in_bytes = 8 - blanks;
        if (CHARACTER_CLASS[static_cast<unsigned char>(*p)] == CLASS_NUMBER) break;
        if (p == end) return SCAN_ACROSS_BLOCKS;
        ++p;
    }
    const char* const token = p;
    const bool negative = *p == '-';
    if (negative) {
        ++p;
        bytes >>= 8;
        --in_bytes;
    }
    int digit_count = 0;
    std::uint64_t magnitude = 0;
    const std::uint64_t flags = in_bytes > 0 ? non_digit_flags(bytes) : 0;
    const int loaded_digits = flags ? first_flagged_byte(flags) : 8;
    if (loaded_digits < in_bytes) {
        digit_count = loaded_digits;
        if (digit_count > 0) magnitude = eight_digits_value(bytes << (8 * (8 - digit_count)));
    } else {
        magnitude = digit_run(p, digit_count);
    }
    p += digit_count;
    if (*p != '.' && digit_count <= EXACT_DIGITS) {
        if (p == end && !file_done) return SCAN_ACROSS_BLOCKS;
        const auto exact = static_cast<std::int64_t>(magnitude);
        whole = negative ? -exact : exact;
        cursor = p;
        return SCAN_WHOLE;
    }
    while (is_digit(*p) || *p == '.') ++p;
    if ((p == end && !file_done) || p - token > DEM_TOKEN_LIMIT) return SCAN_ACROSS_BLOCKS;
    char text[DEM_TOKEN_LIMIT + 1];
    std::memcpy(text, token, static_cast<std::size_t>(p - token));
    text[p - token] = '\0';
    value = text_to_double(text);
    cursor = p;
    return SCAN_REAL;
}

// Reads points 1 to points - 1 of a profile into the batch, each one row
// above the one before; how many were read.  The points that lie inside the
// block are scanned with the position kept locally.  Sets file_ended when
// the file ends first.
std::int32_t profile_points_read(DemStream& stream, ProfileBatch& batch, std::int32_t points,
                                 std::int64_t& positives, bool& file_ended)
{
    const char* const data = stream.block.data();
    std::int32_t last = 0;
    double value = 0.0;
    while (last + 1 < points) {
        const char* cursor = data + stream.pos;
        const char* const end = data + stream.end;
        while (last + 1 < points) {
            std::int64_t whole = 0;
            const ScanResult scan = number_scan_in_block(cursor, end, stream.at_end, value, whole);
            if (scan == SCAN_ACROSS_BLOCKS) break;
            ++last;
            if (scan == SCAN_WHOLE) {
                point_stage_whole(batch, whole, positives);
            } else {
                point_stage(batch, value, positives);
            }
        }
        if (last > 0) stream.lookahead_held = true;
        stream.pos = static_cast<std::size_t>(cursor - data);
        if (last + 1 >= points) break;
        if (!dem_read_number(stream, value)) {
            file_ended = true;
            break;
        }
        ++last;
        point_stage(batch, value, positives);
    }
    return last;
}

}  // namespace

// Scans of the block, for the tests of the eight-byte forms.
std::size_t blank_run_length(const char* text)
{
    return blank_run(text);
}

std::uint64_t digit_run_scan(const char* text, int& count)
{
    return digit_run(text, count);
}

// Where the first profile starts: right after the first line feed among the
// first HEADER_SCAN_LIMIT characters, else at DEM_RECORD_LENGTH.  Characters
// are counted as a text stream gives them (CR LF is one line feed); the
// result is a position on disk.
std::int64_t dem_profile_start(const char* bytes, std::size_t length)
{
    std::size_t raw = 0;
    for (std::int64_t i = 0; i < HEADER_SCAN_LIMIT && raw < length; ++i) {
        if (bytes[raw] == '\n') return i + 1;
        if (bytes[raw] == '\r' && raw + 1 < length && bytes[raw + 1] == '\n') return i + 1;
        ++raw;
    }
    return DEM_RECORD_LENGTH;
}

// Opens path for reading its bytes and reads the first block.  After the
// last byte read the block holds a zero byte and room for an eight-byte
// load.
int dem_stream_open(DemStream& stream, const char* path, std::size_t block_size)
{
    stream.file = file_open(path, "rb");
    if (!stream.file) return 0;
    stream.block.assign(std::max(block_size, REAL_RUN_WINDOW) + BLOCK_TAIL, '\0');
    stream.pos = 0;
    stream.end = 0;
    stream.at_end = false;
    stream.lookahead_held = false;
    stream_fill(stream, 1);
    return 1;
}

// Forgets the character that ended the last number: it is passed over.
void dem_lookahead_clear(DemStream& stream)
{
    if (stream.lookahead_held && stream.pos < stream.end) ++stream.pos;
    stream.lookahead_held = false;
}

// An integer token: white space, a sign, digits.  Without digits the value
// stays as it was and the character after the sign is left to the next
// token.  Values beyond 32 bits clamp.
int dem_read_integer(DemStream& stream, std::int32_t& value)
{
    int c = skip_space(stream);
    if (c == EOF) return 0;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++stream.pos;
        c = stream_peek(stream);
    }
    if (!is_digit(c)) return 1;
    std::int64_t magnitude = 0;
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    while (is_digit(c)) {
        if (magnitude <= limit) magnitude = magnitude * 10 + (c - '0');
        ++stream.pos;
        c = stream_peek(stream);
    }
    value = clamp_to_int32(negative ? -magnitude : magnitude);
    return 1;
}

// A real token: the run of characters up to white space, converted as a
// real of the type A record.  Where a number fills its field and the next
// field's number follows without a blank ("3.1D+003-32767"), the token ends
// where its number ends and the rest of the run is read next; a run that is
// one number, or a number with anything else after it, is one token.  Of a
// run longer than DEM_TOKEN_LIMIT the first DEM_TOKEN_LIMIT characters are
// converted and the rest is passed over.
int dem_read_real(DemStream& stream, double& value)
{
    if (skip_space(stream) == EOF) return 0;
    stream_fill(stream, REAL_RUN_WINDOW);
    const char* run = stream.block.data() + stream.pos;
    const std::size_t window = std::min(stream.end - stream.pos, REAL_RUN_WINDOW);
    std::size_t run_length = 0;
    while (run_length < window && !is_space(static_cast<unsigned char>(run[run_length]))) ++run_length;

    const std::size_t number = real_number_length(run, run_length);
    if (number > 0 && number < run_length && starts_number(static_cast<unsigned char>(run[number]))) {
        value = dem_text_to_real(run, std::min(number, static_cast<std::size_t>(DEM_TOKEN_LIMIT)));
        stream.pos += number;
        return 1;
    }
    value = dem_text_to_real(run, std::min(run_length, static_cast<std::size_t>(DEM_TOKEN_LIMIT)));
    stream.pos += run_length;
    int c = stream_peek(stream);
    while (c != EOF && !is_space(c)) {
        ++stream.pos;
        c = stream_peek(stream);
    }
    return 1;
}

// The next elevation: everything up to a digit, "-" or "." is passed over;
// then an optional "-" and a run of digits and points.  The character that
// ends it stays as the lookahead.  0 when the file ends before a number.
// Of a run longer than DEM_TOKEN_LIMIT the first DEM_TOKEN_LIMIT characters
// are converted and the rest is passed over.
int dem_read_number(DemStream& stream, double& value)
{
    stream.lookahead_held = false;
    const char* const data = stream.block.data();
    const char* cursor = data + stream.pos;
    std::int64_t whole = 0;
    const ScanResult scan = number_scan_in_block(cursor, data + stream.end, stream.at_end, value, whole);
    if (scan == SCAN_ACROSS_BLOCKS) return number_read_across_blocks(stream, value);
    if (scan == SCAN_WHOLE) value = static_cast<double>(whole);
    stream.pos = static_cast<std::size_t>(cursor - data);
    stream.lookahead_held = true;
    return 1;
}

// A DEM void mark becomes ELEVATION_VOID; every other value is kept.
double dem_void_rule(double value)
{
    if (value < 0.0 && (value == DEM_VOID_VALUE || value == DEM_NODATA_VALUE)) return ELEVATION_VOID;
    return value;
}

// An elevation truncated toward zero; beyond 32 bits it clamps.
std::int32_t elevation_truncate(double value)
{
    if (!(value > static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 1.0)) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (!(value < static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0)) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

// The column or row of a coordinate: its distance from the origin in steps,
// lifted by GRID_EPSILON and truncated toward zero.
std::int32_t grid_index(double coordinate, double origin, double spacing)
{
    const double steps = (coordinate - origin) / spacing + GRID_EPSILON;
    if (!(steps > -GRID_INDEX_LIMIT)) return static_cast<std::int32_t>(-GRID_INDEX_LIMIT);
    if (!(steps < GRID_INDEX_LIMIT)) return static_cast<std::int32_t>(GRID_INDEX_LIMIT);
    return static_cast<std::int32_t>(steps);
}

// The number of grid cells over a span: span / spacing lifted by
// GRID_EPSILON and truncated; 0 when that does not fit a raster header.
int grid_size(double span, double spacing, std::int32_t& size)
{
    const double steps = span / spacing + GRID_EPSILON;
    if (!(steps >= 0.0 && steps < GRID_SIZE_LIMIT + 1.0)) return 0;
    size = static_cast<std::int32_t>(steps);
    return 1;
}

void corner_scores_start(CornerScores& scores)
{
    scores.upper_left = -CORNER_SCORE_START;
    scores.upper_right = -CORNER_SCORE_START;
    scores.lower_left = CORNER_SCORE_START;
    scores.lower_right = CORNER_SCORE_START;
}

// Takes the point at column, raster row as a corner where it scores better
// than every point before it.  In image coordinates (row from the top) the
// upper left has the smallest x + y, the upper right the largest x - y, the
// lower left the smallest x - y and the lower right the largest x + y.
void corner_track(CornerScores& scores, CornerPoints& corners, std::int32_t column,
                  std::int64_t row, std::int32_t height)
{
    const std::int32_t image_row = clamp_to_int32(std::int64_t{height} - row - 1);
    if (row - column > scores.upper_left) {
        scores.upper_left = row - column;
        corners.xUL = column;
        corners.yUL = image_row;
    }
    if (row + column > scores.upper_right) {
        scores.upper_right = row + column;
        corners.xUR = column;
        corners.yUR = image_row;
    }
    if (row + column < scores.lower_left) {
        scores.lower_left = row + column;
        corners.xLL = column;
        corners.yLL = image_row;
    }
    if (row - column < scores.lower_right) {
        scores.lower_right = row - column;
        corners.xLR = column;
        corners.yLR = image_row;
    }
}

// Reads the profiles of path onto the raster, adds its positive points to
// count and moves the corners.  A file that ends inside a profile keeps
// what was read up to its end.
int dem_profiles_read(const char* path, const GridFrame& grid, std::int32_t& count,
                      RasterImage& raster, CornerPoints& corners)
{
    DemHeader header;
    if (!dem_header_read(header, path, ExtentTrackers{})) return 0;
    DemStream stream;
    if (!dem_stream_open(stream, path)) {
        std::fprintf(stderr, "Cannot open input file \"%s\".\n", path);
        return 0;
    }
    const std::int64_t start = dem_profile_start(stream.block.data(), stream.end);
    stream.pos = std::min(static_cast<std::size_t>(start), stream.end);

    CornerScores scores;
    corner_scores_start(scores);
    const std::int32_t height = raster.header.height;
    std::int64_t positives = 0;
    ProfileStart profile = {};
    ProfileBatch batch;
    batch_setup(batch, raster);
    bool file_ended = false;
    for (std::int32_t p = 0; p < header.profile_count && !file_ended; ++p) {
        dem_lookahead_clear(stream);
        if (!profile_start_read(stream, profile)) break;
        const std::int32_t column = grid_index(profile.x, grid.min_x, grid.res_x);
        const std::int32_t row = grid_index(profile.y, grid.min_y, grid.res_y);
        // The first point is read whatever the profile announces, and
        // takes no part in the corners.
        double value = 0.0;
        if (!dem_read_number(stream, value)) break;
        batch_profile_begin(batch, raster, column, row);
        point_stage(batch, value, positives);
        const std::int32_t last =
            profile_points_read(stream, batch, profile.points, positives, file_ended);
        batch_profile_end(batch, raster);
        // Every point from the second on takes part in the corners.  Along
        // a profile all four scores grow with the row: the lower corners
        // want the smallest score, so of its points only the second can
        // take one, and the upper corners the largest, so only the last.
        // Tracking those two, in this order, gives what tracking every
        // point would, ties included.
        if (last >= 1) corner_track(scores, corners, column, std::int64_t{row} + 1, height);
        if (last >= 2) corner_track(scores, corners, column, std::int64_t{row} + last, height);
    }
    batch_store(batch, raster);
    count = clamp_to_int32(std::int64_t{count} + positives);
    return 1;
}

// Sizes the grid from the extent and spacing of the headers, creates the
// raster and reads every file's profiles onto it.
int elevation_grid_build(const std::vector<std::string>& paths, RasterImage& raster,
                         CornerPoints& corners)
{
    double min_x = EXTENT_START;
    double max_x = -EXTENT_START;
    double min_y = EXTENT_START;
    double max_y = -EXTENT_START;
    double res_x = EXTENT_START;
    double res_y = EXTENT_START;
    bool file_read = false;
    const ExtentTrackers trackers{&min_x, &max_x, &min_y, &max_y};
    for (const std::string& path : paths) {
        DemHeader header;
        if (!dem_header_read(header, path.c_str(), trackers)) continue;
        file_read = true;
        if (!(header.resolution[0] > 0.0) || !(header.resolution[1] > 0.0)) {
            std::fprintf(stderr,
                         "Invalid DEM \"%s\": the x and y resolution must be greater than 0.\n",
                         path.c_str());
            return 0;
        }
        if (header.resolution[0] < res_x) res_x = header.resolution[0];
        if (header.resolution[1] < res_y) res_y = header.resolution[1];
    }
    if (!file_read) return 0;

    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!grid_size(max_x - min_x, res_x, width) || !grid_size(max_y - min_y, res_y, height)) {
        std::fprintf(stderr, "Cannot build a grid wider or higher than %d cells.\n",
                     static_cast<int>(GRID_SIZE_LIMIT));
        return 0;
    }
    if (!raster_create(raster_make_header(width, height), raster)) {
        std::fprintf(stderr, "Cannot allocate TGA data memory.\n");
        return 0;
    }

    std::printf("Number of positive elevations in...\n");
    const GridFrame grid{min_x, min_y, res_x, res_y};
    for (const std::string& path : paths) {
        std::int32_t count = 0;
        if (!dem_profiles_read(path.c_str(), grid, count, raster, corners)) return 0;
        std::printf("  \"%s\": %ld\n", path.c_str(), static_cast<long>(count));
    }
    return 1;
}
