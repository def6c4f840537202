// lzw_decode.h -- the LZW data of a GIF image, decoded as it is read.
//
//   LzwDecoder decoder(min_code_size, blocks);
//   decoder.read(indices, count)   the next count colour indices, in the
//                                  order the image stores them: LZW_OK or why not
//   decoder.finish()               after the last index: passes over the rest
//                                  of the data, up to the block that ends it
//   decoder.bits_skip(bits)        before the first read: the codes start that
//                                  many bits (0 to 7) into the first byte
//   decoder.clears_stop(clears)    a read then ends at the clears-th clear code
//                                  from here (read_part tells how many indices
//                                  it gave; clears_left what is left to stop at)
//   decoder.bits_read()            the bits of the data taken as codes so far
//
// The codes are read low bit first, from min_code_size + 1 bits up to 12, and
// every rule follows giflib's decoder (DGifGetLine) to the byte, the odd ones
// of damaged data included: a code not yet in the table stands for the
// previous string and byte 2; a chain of 4095 codes or more, the end code
// before the last pixel, and data that ends before it are failures.  Both
// builds of unpal decode through it, so they give the same pixels for every
// file, and the Linux build the same as when giflib decoded its pixels.
//
// Memory: the code table and the data of up to DATA_BUFFER_SIZE bytes of
// sub-blocks, whatever the size of the image.
#ifndef UNPAL_LZW_DECODE_H
#define UNPAL_LZW_DECODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The widest code.
constexpr int LZW_MAX_CODE_BITS = 12;

enum LzwStatus {
    LZW_OK,
    LZW_READ_FAILED,  // a sub-block could not be read (the file is cut short)
    LZW_DEFECT,       // the data is damaged: it ends too early, or a code makes no sense
    LZW_EARLY_END     // the end code came before the last pixel
};

// Where the decoder takes the image data's sub-blocks from, in order.
class LzwBlocks {
public:
    virtual ~LzwBlocks() = default;
    // 1 and the next block (length 1 to 255); 0 at the zero-length block that
    // ends the data; -1 when the next block cannot be read.
    virtual int next(const unsigned char*& data, int& length) = 0;
};

class LzwDecoder {
public:
    // min_code_size is the image data's first byte, 0 to 8.
    LzwDecoder(int min_code_size, LzwBlocks& blocks);
    LzwStatus read(unsigned char* indices, std::size_t count);
    LzwStatus read_part(unsigned char* indices, std::size_t count, std::size_t& given);
    LzwStatus finish();
    void bits_skip(int bits);
    void clears_stop(int clears) { clears_left_ = clears; }
    int clears_left() const { return clears_left_; }
    std::uint64_t bits_read() const { return 8 * (filled_before_ + data_at_) - static_cast<std::uint64_t>(bit_count_); }

private:
    static constexpr int MAX_CODE = 4095;  // the last code of a 12-bit table
    static constexpr int NO_SUCH_CODE = 4098;

    int data_fill();
    LzwStatus code_read(int& code);
    void table_reset();
    void code_define(int code, unsigned char first);
    int prefix_char(int code) const;
    void string_put(const unsigned char* string, std::size_t length, unsigned char* indices, std::size_t count,
                    std::size_t& done);
    void chain_put(int code, std::size_t length, unsigned char last_byte, bool with_last, unsigned char* indices,
                   std::size_t count, std::size_t& done);
    LzwStatus exact_code(int code, unsigned char* indices, std::size_t count, std::size_t& done);

    LzwBlocks& blocks_;
    int source_state_ = 0;  // 0 open, 1 ended, -1 failed
    std::vector<unsigned char> data_;
    std::size_t data_at_ = 0;
    std::size_t data_end_ = 0;
    std::uint64_t filled_before_ = 0;  // bytes of the data before those in data_
    std::uint64_t bits_ = 0;
    int bit_count_ = 0;

    int bits_per_pixel_;
    int clear_code_;
    int end_code_;
    int running_code_ = 0;
    int running_bits_ = 0;
    int max_code1_ = 0;
    int last_code_ = NO_SUCH_CODE;
    // Set from the first code not in the table up to the next clear code:
    // the codes are then taken one by one exactly as giflib takes them.
    bool exact_ = false;
    // Clear codes still to read before a read ends at one; 0: none.
    int clears_left_ = 0;

    std::uint16_t prefix_[MAX_CODE + 1];
    unsigned char suffix_[MAX_CODE + 1];
    std::uint16_t length_[MAX_CODE + 1];  // a code's string length
    unsigned char first_[MAX_CODE + 1];   // and its first byte
    // A string of at most 8 bytes whole, low byte first: written with one store.
    std::uint64_t short_[MAX_CODE + 1];

    // The end of a string that did not fit the indices asked for.
    unsigned char held_[MAX_CODE + 2];
    std::size_t held_at_ = 0;
    std::size_t held_end_ = 0;
};

#endif
