// lzw_decode.cpp -- the LZW data of a GIF image, decoded as it is read.
//
// A code's string is its prefix code's string and its suffix byte; the
// table holds each string's length and first byte too, so that a string is
// written straight to its place, back to front along its prefix chain.
#include "lzw_decode.h"

#include "platform.h"

#include <algorithm>
#include <cstring>

namespace {

// The data buffer: this many bytes of sub-blocks are read at a time, and a
// word may be loaded from anywhere in front of the last DATA_SLACK bytes.
constexpr std::size_t DATA_BUFFER_SIZE = 64 * 1024;
constexpr std::size_t SUB_BLOCK_MAX = 255;
constexpr std::size_t DATA_SLACK = 8;
// The longest string short_ holds.
constexpr int SHORT_STRING = 8;

// Writes the low length bytes of a short string, and up to 8 - length bytes
// after them that the next string writes over.
inline void short_put(unsigned char* at, std::uint64_t string)
{
    for (int k = 0; k < 8; ++k) at[k] = static_cast<unsigned char>(string >> (8 * k));
}

}  // namespace

LzwDecoder::LzwDecoder(int min_code_size, LzwBlocks& blocks)
    : blocks_(blocks),
      data_(DATA_BUFFER_SIZE + SUB_BLOCK_MAX + DATA_SLACK),
      bits_per_pixel_(min_code_size),
      clear_code_(1 << min_code_size),
      end_code_((1 << min_code_size) + 1)
{
    for (int code = 0; code <= MAX_CODE; ++code) {
        suffix_[code] = 0;
        length_[code] = code < clear_code_ ? 1 : 0;
        first_[code] = static_cast<unsigned char>(code);
        short_[code] = static_cast<unsigned char>(code);
    }
    table_reset();
}

void LzwDecoder::table_reset()
{
    std::fill(prefix_, prefix_ + MAX_CODE + 1, static_cast<std::uint16_t>(NO_SUCH_CODE));
    std::fill(length_ + clear_code_, length_ + MAX_CODE + 1, static_cast<std::uint16_t>(0));
    running_code_ = end_code_ + 1;
    running_bits_ = bits_per_pixel_ + 1;
    max_code1_ = 1 << running_bits_;
    last_code_ = NO_SUCH_CODE;
    exact_ = false;
}

// Reads sub-blocks into the emptied buffer until it holds DATA_BUFFER_SIZE
// bytes or the data ends or fails; 1 when at least one byte came.  What ends
// the data is kept for when its bytes run out.
int LzwDecoder::data_fill()
{
    filled_before_ += data_end_;
    data_at_ = 0;
    data_end_ = 0;
    while (source_state_ == 0 && data_end_ < DATA_BUFFER_SIZE) {
        const unsigned char* block = nullptr;
        int length = 0;
        const int got = blocks_.next(block, length);
        if (got <= 0) {
            source_state_ = got == 0 ? 1 : -1;
            break;
        }
        std::memcpy(data_.data() + data_end_, block, static_cast<std::size_t>(length));
        data_end_ += static_cast<std::size_t>(length);
    }
    return data_end_ > 0;
}

// Data taken up after a clear code that ends inside a byte: the decoder's
// state is the one after a clear code, and the codes go on from that bit.
void LzwDecoder::bits_skip(int bits)
{
    if (bits > 0 && data_fill()) {
        bits_ = data_[0] >> bits;
        bit_count_ = 8 - bits;
        data_at_ = 1;
    }
}

// The next code, and the table's count of codes and code width moved on as
// giflib moves them: after every code read, the clear code included.
LzwStatus LzwDecoder::code_read(int& code)
{
    while (bit_count_ < running_bits_) {
        if (data_at_ == data_end_ && !data_fill()) {
            // Data that ends where a code is still due is damaged; a block
            // that cannot be read is a failed read.
            return source_state_ < 0 ? LZW_READ_FAILED : LZW_DEFECT;
        }
        if (data_end_ - data_at_ >= DATA_SLACK) {
            // A word at once: the bytes beyond those counted land at their
            // own places and are counted by a later load, which sets the
            // same bits again.
            bits_ |= word_load_low_first(data_.data() + data_at_) << bit_count_;
            const int taken = (63 - bit_count_) >> 3;
            data_at_ += static_cast<std::size_t>(taken);
            bit_count_ += 8 * taken;
        } else {
            bits_ |= static_cast<std::uint64_t>(data_[data_at_++]) << bit_count_;
            bit_count_ += 8;
        }
    }
    code = static_cast<int>(bits_ & ((std::uint64_t{1} << running_bits_) - 1));
    bits_ >>= running_bits_;
    bit_count_ -= running_bits_;
    if (running_code_ < MAX_CODE + 2 && ++running_code_ > max_code1_ && running_bits_ < LZW_MAX_CODE_BITS) {
        max_code1_ <<= 1;
        ++running_bits_;
    }
    return LZW_OK;
}

// The first byte of a code's string, walked along its chain with giflib's
// guard against a chain that loops.
int LzwDecoder::prefix_char(int code) const
{
    int steps = 0;
    while (code > clear_code_ && steps++ <= MAX_CODE) {
        if (code > MAX_CODE) return NO_SUCH_CODE;
        code = prefix_[code];
    }
    return code;
}

// Adds the string of the previous code and first, the first byte of the
// current code's string, as the next code while the table has room.
void LzwDecoder::code_define(int code, unsigned char first)
{
    const int next = running_code_ - 2;
    if (last_code_ != NO_SUCH_CODE && next <= MAX_CODE && prefix_[next] == NO_SUCH_CODE) {
        const int length = length_[last_code_] + 1;
        prefix_[next] = static_cast<std::uint16_t>(last_code_);
        suffix_[next] = first;
        length_[next] = static_cast<std::uint16_t>(length);
        first_[next] = first_[last_code_];
        if (length <= SHORT_STRING) {
            short_[next] = short_[last_code_] | (static_cast<std::uint64_t>(first) << (8 * (length - 1)));
        }
    }
    last_code_ = code;
}

// Hands out the indices of a string that is whole in string; what does not
// fit is held for the next read.
void LzwDecoder::string_put(const unsigned char* string, std::size_t length, unsigned char* indices,
                            std::size_t count, std::size_t& done)
{
    const std::size_t fits = std::min(length, count - done);
    std::memcpy(indices + done, string, fits);
    done += fits;
    std::memcpy(held_, string + fits, length - fits);
    held_at_ = 0;
    held_end_ = length - fits;
}

// Writes the string of code (length bytes, or length - 1 and last_byte)
// back to front along its chain, into the indices when it fits, else
// through held_.
void LzwDecoder::chain_put(int code, std::size_t length, unsigned char last_byte, bool with_last,
                           unsigned char* indices, std::size_t count, std::size_t& done)
{
    const bool fits = length <= count - done;
    unsigned char* start = fits ? indices + done : held_;
    unsigned char* at = start + length - 1;
    if (with_last) *at-- = last_byte;
    while (code > clear_code_) {
        *at-- = suffix_[code];
        code = prefix_[code];
    }
    *at = static_cast<unsigned char>(code);
    if (fits) {
        done += length;
    } else {
        held_end_ = length;
        const std::size_t part = count - done;
        std::memcpy(indices + done, held_, part);
        done += part;
        held_at_ = part;
    }
}

// One code taken exactly as giflib's DGifDecompressLine takes it: its
// string traced onto a stack along the chain, with a code not yet in the
// table read as the previous code's string and the byte its chain ends in.
LzwStatus LzwDecoder::exact_code(int code, unsigned char* indices, std::size_t count, std::size_t& done)
{
    const int next = running_code_ - 2;
    if (code < clear_code_) {
        const unsigned char index = static_cast<unsigned char>(code);
        string_put(&index, 1, indices, count, done);
    } else {
        unsigned char stack[MAX_CODE + 1];
        int depth = 0;
        int prefix = code;
        if (prefix_[code] == NO_SUCH_CODE) {
            prefix = last_code_;
            const int first = code == next ? prefix_char(last_code_) : prefix_char(code);
            suffix_[next] = stack[depth++] = static_cast<unsigned char>(first);
        }
        while (depth < MAX_CODE && prefix > clear_code_ && prefix <= MAX_CODE) {
            stack[depth++] = suffix_[prefix];
            prefix = prefix_[prefix];
        }
        if (depth >= MAX_CODE || prefix > MAX_CODE) return LZW_DEFECT;
        stack[depth++] = static_cast<unsigned char>(prefix);
        std::reverse(stack, stack + depth);
        string_put(stack, static_cast<std::size_t>(depth), indices, count, done);
    }
    if (last_code_ != NO_SUCH_CODE && next <= MAX_CODE && prefix_[next] == NO_SUCH_CODE) {
        prefix_[next] = static_cast<std::uint16_t>(last_code_);
        suffix_[next] = static_cast<unsigned char>(code == next ? prefix_char(last_code_) : prefix_char(code));
    }
    last_code_ = code;
    return LZW_OK;
}

// The loop over the codes keeps the reader's state in locals (stores of
// indices could otherwise change any member, for all the compiler knows)
// and hands them back before every slower step: a code read across the end
// of the data buffer, a string that is long or does not fit, the clear and
// end codes, the code being defined, the exact way.  A code whose length_
// is 0 (the clear and end codes, codes not yet defined) takes a slower step.
LzwStatus LzwDecoder::read(unsigned char* indices, std::size_t count)
{
    std::size_t given = 0;
    return read_part(indices, count, given);
}

// As read, and given the count of indices written: count, or fewer when
// the read ended at the clear code clears_stop asked for or failed.
LzwStatus LzwDecoder::read_part(unsigned char* indices, std::size_t count, std::size_t& given)
{
    std::size_t done = 0;
    if (held_at_ < held_end_) {
        const std::size_t part = std::min(held_end_ - held_at_, count);
        std::memcpy(indices, held_ + held_at_, part);
        held_at_ += part;
        done = part;
    }
    const unsigned char* const data = data_.data();
    std::uint64_t bits = bits_;
    int bit_count = bit_count_;
    std::size_t data_at = data_at_;
    std::size_t data_end = data_end_;
    int running_code = running_code_;
    int running_bits = running_bits_;
    int max_code1 = max_code1_;
    int last_code = last_code_;
    bool exact = exact_;
    auto state_store = [&] {
        bits_ = bits;
        bit_count_ = bit_count;
        data_at_ = data_at;
        running_code_ = running_code;
        running_bits_ = running_bits;
        max_code1_ = max_code1;
        last_code_ = last_code;
        exact_ = exact;
    };
    auto state_load = [&] {
        bits = bits_;
        bit_count = bit_count_;
        data_at = data_at_;
        data_end = data_end_;
        running_code = running_code_;
        running_bits = running_bits_;
        max_code1 = max_code1_;
        last_code = last_code_;
        exact = exact_;
    };

    while (done < count) {
        int code = 0;
        // Whether reading this code moved the count of codes on: the table
        // then has room for the code the previous one and this one define.
        bool table_room = false;
        if (bit_count >= running_bits || data_end - data_at >= DATA_SLACK) {
            if (bit_count < running_bits) {
                bits |= word_load_low_first(data + data_at) << bit_count;
                const int taken = (63 - bit_count) >> 3;
                data_at += static_cast<std::size_t>(taken);
                bit_count += 8 * taken;
            }
            code = static_cast<int>(bits & ((std::uint64_t{1} << running_bits) - 1));
            bits >>= running_bits;
            bit_count -= running_bits;
            table_room = running_code < MAX_CODE + 2;
            if (table_room && ++running_code > max_code1 && running_bits < LZW_MAX_CODE_BITS) {
                max_code1 <<= 1;
                ++running_bits;
            }
        } else {
            table_room = running_code < MAX_CODE + 2;
            state_store();
            const LzwStatus status = code_read(code);
            state_load();
            if (status != LZW_OK) {
                given = done;
                return status;
            }
        }

        const std::size_t length = length_[code];
        if (length != 0 && length <= SHORT_STRING && count - done >= SHORT_STRING && !exact) {
            // A literal or a short string of the table, whole in one store;
            // its first byte is the lowest.
            const std::uint64_t string = short_[code];
            short_put(indices + done, string);
            done += length;
            if (table_room && last_code != NO_SUCH_CODE) {
                const int next = running_code - 2;
                const int last_length = length_[last_code];
                const unsigned char first = static_cast<unsigned char>(string);
                prefix_[next] = static_cast<std::uint16_t>(last_code);
                suffix_[next] = first;
                length_[next] = static_cast<std::uint16_t>(last_length + 1);
                first_[next] = first_[last_code];
                if (last_length < SHORT_STRING) {
                    short_[next] = short_[last_code] | (static_cast<std::uint64_t>(first) << (8 * last_length));
                }
            }
            last_code = code;
            continue;
        }

        state_store();
        LzwStatus status = LZW_OK;
        if (code == end_code_) {
            given = done;
            return LZW_EARLY_END;
        } else if (code == clear_code_) {
            table_reset();
            if (clears_left_ > 0 && --clears_left_ == 0) {
                given = done;
                return LZW_OK;
            }
        } else if (exact_) {
            status = exact_code(code, indices, count, done);
        } else if (code < clear_code_) {
            string_put(&first_[code], 1, indices, count, done);
            code_define(code, static_cast<unsigned char>(code));
        } else if (prefix_[code] != NO_SUCH_CODE) {
            chain_put(code, length_[code], 0, false, indices, count, done);
            code_define(code, first_[code]);
        } else if (code == running_code_ - 2 && last_code_ != NO_SUCH_CODE) {
            // The code being defined: the previous string and its own first byte.
            const int last = last_code_;
            const unsigned char first = first_[last];
            chain_put(last, static_cast<std::size_t>(length_[last]) + 1, first, true, indices, count, done);
            code_define(code, first);
        } else {
            // A code beyond the table: only the exact way gives what giflib gives.
            exact_ = true;
            status = exact_code(code, indices, count, done);
        }
        if (status != LZW_OK) {
            given = done;
            return status;
        }
        state_load();
    }
    state_store();
    given = done;
    return LZW_OK;
}

LzwStatus LzwDecoder::finish()
{
    while (source_state_ == 0) {
        const unsigned char* block = nullptr;
        int length = 0;
        const int got = blocks_.next(block, length);
        if (got <= 0) source_state_ = got == 0 ? 1 : -1;
    }
    return source_state_ < 0 ? LZW_READ_FAILED : LZW_OK;
}
