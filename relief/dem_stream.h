// dem_stream.h -- the profiles of a DEM read as tokens from large blocks of
// the file in memory.
//
//   dem_stream_open(stream, path, block_size)  opens and reads the first block
//   dem_stream_open_source(stream, source, block_size)
//                                   the same over bytes that source supplies
//   dem_stream_offset(stream), dem_stream_seek(stream, offset)
//                                   the file offset of pos; a move forward
//   dem_stream_profiles_begin(stream)          on to where the first profile starts
//   dem_lookahead_clear(stream)                a new profile drops the lookahead
//   dem_read_integer, dem_read_real            the tokens of a profile's start
//   dem_read_number(stream, value)             the next elevation: 1, or 0 at the end
//   dem_numbers_read(stream, wanted, sink, file_ended)
//                                   the next elevations, scanned in place
//   number_character(c), number_goes_on(before, at)
//                                   what an elevation number is made of
//   dem_void_rule, elevation_truncate, point_from_real, point_from_whole
//                                   what a number stores, and whether it counts
//
// The scans over the block look at eight bytes at a time; they rely on the
// zero byte the block holds after its last byte and on room for an eight-byte
// load that starts at it.  A carriage return is white space to every token
// rule, so a file with CR LF line ends reads as it would with its line ends
// translated.
#ifndef RELIEF_DEM_STREAM_H
#define RELIEF_DEM_STREAM_H

#include "dem_header.h"
#include "platform.h"
#include "raster.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// Bytes read from a DEM at a time.
constexpr std::size_t DEM_BLOCK_SIZE = 1 << 17;
// Characters of a real token's run looked at at once to find where its
// number ends; no block is smaller.
constexpr std::size_t REAL_RUN_WINDOW = 1024;
// Bytes the block holds after its data: a zero byte that ends every scan,
// and room for an eight-byte load that starts at it.
constexpr std::size_t BLOCK_TAIL = 1 + 8;
// Decimal digits an integer elevation may have to be converted exactly
// without the general real conversion.
constexpr int EXACT_DIGITS = 15;

// Elevation marks of a DEM void.
constexpr double DEM_VOID_VALUE = -32767.0;
constexpr double DEM_NODATA_VALUE = -9999.0;

// Where a stream's bytes come from when not from a file: up to room bytes of
// the file from offset on copied into into; fewer only where the file ends.
// The stream holds the bytes from kept on (kept <= offset) and never asks
// for one before it again.
using DemSource =
    std::function<std::size_t(std::int64_t kept, std::int64_t offset, char* into, std::size_t room)>;

// A DEM read from large blocks in memory.  The character that ended the last
// number (the lookahead of dem_read_number) is left at block[pos] and marked
// held, so the next number starts there and a new profile drops it.
struct DemStream {
    FilePtr file{nullptr, std::fclose};
    DemSource source;             // the bytes when there is no file
    std::vector<char> block;
    std::int64_t block_offset = 0;  // file offset of block[0]
    std::size_t pos = 0;
    std::size_t end = 0;
    bool at_end = false;          // the file has no more bytes to give
    bool lookahead_held = false;  // block[pos] ended the last number
};

int dem_stream_open(DemStream& stream, const char* path, std::size_t block_size = DEM_BLOCK_SIZE);
void dem_stream_open_source(DemStream& stream, DemSource source, std::size_t block_size);
// The file offset of the next character to read.
inline std::int64_t dem_stream_offset(const DemStream& stream)
{
    return stream.block_offset + static_cast<std::int64_t>(stream.pos);
}
// Moves a stream over a source forward to offset, passing over the bytes in
// between; the character there is held as the lookahead.
void dem_stream_seek(DemStream& stream, std::int64_t offset);
// Moves a stream that has not read a token yet to where its first profile
// starts (dem_profile_start of its first bytes); nothing is held.
void dem_stream_profiles_begin(DemStream& stream);
void dem_lookahead_clear(DemStream& stream);
// Token readers of a profile: 1 when a token was read, 0 at the end of the
// file.  An integer token without digits leaves value as it was.
int dem_read_integer(DemStream& stream, std::int32_t& value);
int dem_read_real(DemStream& stream, double& value);
int dem_read_number(DemStream& stream, double& value);

// ---------------------------------------------------------------------
// What a number stores.

// What one elevation number stores, and whether it is counted as positive.
struct PointValue {
    std::int32_t stored;
    bool positive;
};

double dem_void_rule(double value);
std::int32_t elevation_truncate(double value);
PointValue point_from_real(double value);

// point_from_real for an integer of up to EXACT_DIGITS digits: the same
// rules worked out on the integer, whose double is exact.
inline PointValue point_from_whole(std::int64_t value)
{
    const std::int64_t elevation = value == static_cast<std::int64_t>(DEM_VOID_VALUE) ||
                                           value == static_cast<std::int64_t>(DEM_NODATA_VALUE)
                                       ? ELEVATION_VOID
                                       : value;
    return {int32_clamp(elevation), elevation > 0};
}

// ---------------------------------------------------------------------
// The eight-byte scans (words from word_load_low_first).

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
inline std::size_t blank_run_length(const char* text)
{
    std::size_t length = 0;
    for (;;) {
        const std::uint64_t flags = non_blank_flags(word_load_low_first(text + length));
        if (flags) return length + static_cast<std::size_t>(first_flagged_byte(flags));
        length += 8;
    }
}

// The run of decimal digits at text: its value modulo 2^64 and in count its
// length.  Up to eight digits are converted at once; text must be followed
// by a byte that is no digit and seven readable bytes after it.
inline std::uint64_t digit_run_scan(const char* text, int& count)
{
    std::uint64_t bytes = word_load_low_first(text);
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

// ---------------------------------------------------------------------
// Numbers scanned in place.

// True when c is a character of an elevation number: a digit, "." or "-";
// dem_read_number passes over every other one.
constexpr bool number_character(char c)
{
    return text_is_digit(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

// True when the character at goes on the number of the character before it.
constexpr bool number_goes_on(char before, char at)
{
    return at != '-' && number_character(at) && number_character(before);
}

// number_character of every byte, looked up where numbers are scanned in place.
constexpr std::array<bool, 256> number_characters()
{
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = number_character(static_cast<char>(c));
    return table;
}

inline constexpr std::array<bool, 256> NUMBER_CHARACTER = number_characters();

// What dem_number_scan found.
enum ScanResult {
    SCAN_ACROSS_BLOCKS,  // the number reaches the end of the block, or none is left in it
    SCAN_REAL,           // a number in value
    SCAN_WHOLE           // an integer of up to EXACT_DIGITS digits in whole
};

// dem_read_number for a number that lies inside the block, scanned in
// place: the zero byte after the block's last byte ends every scan.  An
// integer of up to EXACT_DIGITS digits is exact in a double and is given as
// an integer, without the general conversion.  On SCAN_ACROSS_BLOCKS the
// cursor is unchanged, else it is after the number.  Where a number starts
// it is put in token_start when that is given (also before a number that
// reaches the end of the block).
inline ScanResult dem_number_scan(const char*& cursor, const char* end, bool file_done,
                                  double& value, std::int64_t& whole,
                                  const char** token_start = nullptr)
{
    // The eight bytes at the number's start usually hold the whole number
    // too: they are loaded once for the blanks and the digits.
    const char* p = cursor;
    std::uint64_t bytes = 0;
    int in_bytes = 0;  // bytes of bytes that are the file's from p on
    for (;;) {
        bytes = word_load_low_first(p);
        const std::uint64_t flags = non_blank_flags(bytes);
        if (!flags) {
            p += 8;
            continue;
        }
        const int blanks = first_flagged_byte(flags);
        p += blanks;
        bytes >>= 8 * blanks;
        in_bytes = 8 - blanks;
        if (NUMBER_CHARACTER[static_cast<unsigned char>(*p)]) break;
        if (p == end) return SCAN_ACROSS_BLOCKS;
        ++p;
    }
    const char* const token = p;
    if (token_start) *token_start = token;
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
        magnitude = digit_run_scan(p, digit_count);
    }
    p += digit_count;
    if (*p != '.' && digit_count <= EXACT_DIGITS) {
        if (p == end && !file_done) return SCAN_ACROSS_BLOCKS;
        const auto exact = static_cast<std::int64_t>(magnitude);
        whole = negative ? -exact : exact;
        cursor = p;
        return SCAN_WHOLE;
    }
    while (text_is_digit(*p) || *p == '.') ++p;
    if ((p == end && !file_done) || p - token > DEM_TOKEN_LIMIT) return SCAN_ACROSS_BLOCKS;
    char text[DEM_TOKEN_LIMIT + 1];
    std::memcpy(text, token, static_cast<std::size_t>(p - token));
    text[p - token] = '\0';
    value = text_to_double(text);
    cursor = p;
    return SCAN_REAL;
}

// Reads up to wanted numbers as dem_read_number reads them and hands each
// to sink: sink.whole(value) for an integer of up to EXACT_DIGITS digits,
// sink.real(value) for any other.  The numbers that lie inside the block
// are scanned with the position kept locally.  How many were read; sets
// file_ended when the file ends first.
template <class Sink>
std::int64_t dem_numbers_read(DemStream& stream, std::int64_t wanted, Sink& sink, bool& file_ended)
{
    const char* const data = stream.block.data();
    std::int64_t read = 0;
    double value = 0.0;
    while (read < wanted) {
        const char* cursor = data + stream.pos;
        const char* const end = data + stream.end;
        while (read < wanted) {
            std::int64_t whole = 0;
            const ScanResult scan = dem_number_scan(cursor, end, stream.at_end, value, whole);
            if (scan == SCAN_ACROSS_BLOCKS) break;
            ++read;
            if (scan == SCAN_WHOLE) {
                sink.whole(whole);
            } else {
                sink.real(value);
            }
        }
        if (read > 0) stream.lookahead_held = true;
        stream.pos = static_cast<std::size_t>(cursor - data);
        if (read >= wanted) break;
        if (!dem_read_number(stream, value)) {
            file_ended = true;
            break;
        }
        ++read;
        sink.real(value);
    }
    return read;
}

#endif
