// dem_stream.cpp -- the token readers of a DEM's profiles over large blocks
// of the file in memory.
//
// The block holds the unread bytes of the file from pos to end, then a zero
// byte and room for an eight-byte load.  A reader that needs more bytes than
// the block holds moves the unread ones to its start and reads on.
#include "dem_stream.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr std::array<bool, 256> space_characters()
{
    std::array<bool, 256> spaces{};
    for (int c = 0; c < 256; ++c) spaces[c] = text_is_space(c);
    return spaces;
}

constexpr std::array<bool, 256> SPACE_CHARACTER = space_characters();

// A character that may start a number token.
bool starts_number(int c)
{
    return text_is_digit(c) || c == '-' || c == '+' || c == '.';
}

// Makes at least wanted bytes available from pos, unless the file ends
// first, keeping the unread bytes; false when none are left.
bool stream_fill(DemStream& stream, std::size_t wanted)
{
    if (stream.end - stream.pos >= wanted || stream.at_end) return stream.end > stream.pos;
    const std::size_t rest = stream.end - stream.pos;
    std::memmove(stream.block.data(), stream.block.data() + stream.pos, rest);
    stream.block_offset += static_cast<std::int64_t>(stream.pos);
    stream.pos = 0;
    stream.end = rest;
    const std::size_t room = stream.block.size() - BLOCK_TAIL - stream.end;
    char* const into = stream.block.data() + stream.end;
    const std::size_t got =
        stream.source ? stream.source(stream.block_offset,
                                      stream.block_offset + static_cast<std::int64_t>(stream.end), into, room)
                      : std::fread(into, 1, room, stream.file.get());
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
    while (i < length && text_is_digit(text[i])) {
        ++i;
        digits = true;
    }
    if (i < length && text[i] == '.') {
        ++i;
        while (i < length && text_is_digit(text[i])) {
            ++i;
            digits = true;
        }
    }
    if (!digits) return 0;
    if (i < length && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        std::size_t j = i + 1;
        if (j < length && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < length && text_is_digit(text[j])) {
            while (j < length && text_is_digit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

// The general form of dem_read_number: token characters are gathered one
// block after another, so a token may cross the end of a block.
int number_read_across_blocks(DemStream& stream, double& value)
{
    for (;;) {
        const char* p = stream.block.data() + stream.pos;
        const char* const end = stream.block.data() + stream.end;
        while (p < end && !number_character(*p)) ++p;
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
        while (p < end && (text_is_digit(*p) || *p == '.')) {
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

// Sets up the block and reads the first bytes into it.
void stream_start(DemStream& stream, std::size_t block_size)
{
    stream.block.assign(std::max(block_size, REAL_RUN_WINDOW) + BLOCK_TAIL, '\0');
    stream.block_offset = 0;
    stream.pos = 0;
    stream.end = 0;
    stream.at_end = false;
    stream.lookahead_held = false;
    stream_fill(stream, 1);
}

}  // namespace

// Opens path for reading its bytes and reads the first block.  After the
// last byte read the block holds a zero byte and room for an eight-byte
// load.
int dem_stream_open(DemStream& stream, const char* path, std::size_t block_size)
{
    stream.file = file_open(path, "rb");
    if (!stream.file) return 0;
    stream.source = nullptr;
    stream_start(stream, block_size);
    return 1;
}

// Reads the first block from source, which stands for the file.
void dem_stream_open_source(DemStream& stream, DemSource source, std::size_t block_size)
{
    stream.file.reset();
    stream.source = std::move(source);
    stream_start(stream, block_size);
}

// A move forward within the block sets pos; one beyond it drops the block,
// and the source is asked for the bytes from offset on.  As after a number
// read in place, the held character is in the block unless the file ended.
void dem_stream_seek(DemStream& stream, std::int64_t offset)
{
    const std::int64_t block_end = stream.block_offset + static_cast<std::int64_t>(stream.end);
    if (offset <= block_end) {
        stream.pos = static_cast<std::size_t>(offset - stream.block_offset);
    } else {
        stream.block_offset = offset;
        stream.pos = 0;
        stream.end = 0;
        stream.at_end = false;
    }
    if (stream.pos == stream.end) stream_fill(stream, 1);
    stream.lookahead_held = true;
}

void dem_stream_profiles_begin(DemStream& stream)
{
    const std::int64_t start = dem_profile_start(stream.block.data(), stream.end);
    stream.pos = std::min(static_cast<std::size_t>(start), stream.end);
    stream.lookahead_held = false;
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
    if (!text_is_digit(c)) return 1;
    std::int64_t magnitude = 0;
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    while (text_is_digit(c)) {
        if (magnitude <= limit) magnitude = magnitude * 10 + (c - '0');
        ++stream.pos;
        c = stream_peek(stream);
    }
    value = int32_clamp(negative ? -magnitude : magnitude);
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
    while (run_length < window && !text_is_space(static_cast<unsigned char>(run[run_length]))) {
        ++run_length;
    }

    const std::size_t number = real_number_length(run, run_length);
    if (number > 0 && number < run_length && starts_number(static_cast<unsigned char>(run[number]))) {
        value = dem_text_to_real(run, std::min(number, static_cast<std::size_t>(DEM_TOKEN_LIMIT)));
        stream.pos += number;
        return 1;
    }
    value = dem_text_to_real(run, std::min(run_length, static_cast<std::size_t>(DEM_TOKEN_LIMIT)));
    stream.pos += run_length;
    int c = stream_peek(stream);
    while (c != EOF && !text_is_space(c)) {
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
    const ScanResult scan = dem_number_scan(cursor, data + stream.end, stream.at_end, value, whole);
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

// A number as it is stored and counted: the void rule, then truncation.
PointValue point_from_real(double value)
{
    const double elevation = dem_void_rule(value);
    return {elevation_truncate(elevation), elevation > 0.0};
}
