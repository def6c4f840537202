// lzw_test_data.h -- what the LZW tests share to make their GIFs.
#ifndef UNPAL_LZW_TEST_DATA_H
#define UNPAL_LZW_TEST_DATA_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// A GIF's bytes up to its image data: the header of a width x height
// screen with a 256-colour table (entry bytes k * 7), the image descriptor
// of the whole screen and the minimum code size.
inline std::vector<unsigned char> gif_head(int width, int height, int min_code_size)
{
    const unsigned char w0 = static_cast<unsigned char>(width & 0xFF);
    const unsigned char w1 = static_cast<unsigned char>(width >> 8);
    const unsigned char h0 = static_cast<unsigned char>(height & 0xFF);
    const unsigned char h1 = static_cast<unsigned char>(height >> 8);
    std::vector<unsigned char> out = {'G', 'I', 'F', '8', '9', 'a', w0, w1, h0, h1, 0xF7, 0, 0};
    for (int k = 0; k < 256 * 3; ++k) out.push_back(static_cast<unsigned char>(k * 7));
    const unsigned char descriptor[] = {0x2C, 0, 0, 0, 0, w0, w1, h0, h1, 0};
    out.insert(out.end(), descriptor, descriptor + sizeof descriptor);
    out.push_back(static_cast<unsigned char>(min_code_size));
    return out;
}

// The image data's codes packed low bit first, each as wide as the table
// then is: every code after the first of a segment fills the table's next
// entry until it is full, and the codes widen as the table grows, as a GIF
// decoder reads them.  restart() begins the table again (after a clear
// code has been put).
struct LzwCodeWriter {
    explicit LzwCodeWriter(int min) : min_code_size(min) { restart(); }

    // Puts code; whether the table still had room for the entry it fills.
    bool put(int code)
    {
        bits |= static_cast<std::uint64_t>(code) << held;
        held += code_bits;
        while (held >= 8) {
            data.push_back(static_cast<unsigned char>(bits & 0xFF));
            bits >>= 8;
            held -= 8;
        }
        const bool room = running_code < 4097;
        if (room && ++running_code > max_code && code_bits < 12) {
            max_code <<= 1;
            ++code_bits;
        }
        return room;
    }
    void restart()
    {
        code_bits = min_code_size + 1;
        running_code = (1 << min_code_size) + 2;
        max_code = 1 << code_bits;
    }
    // The bytes, the last one's spare bits zero.
    std::vector<unsigned char> finish()
    {
        if (held > 0) data.push_back(static_cast<unsigned char>(bits));
        held = 0;
        return data;
    }

    int min_code_size;
    int code_bits = 0;
    int running_code = 0;  // the table's next entry, plus one
    int max_code = 0;
    std::vector<unsigned char> data;
    std::uint64_t bits = 0;
    int held = 0;
};

// The image data's bytes as sub-blocks of up to 255 bytes, each after its
// length, then the zero-length block that ends them.
inline void data_blocks_append(std::vector<unsigned char>& out, const std::vector<unsigned char>& data)
{
    for (std::size_t start = 0; start < data.size(); start += 255) {
        const std::size_t size = std::min<std::size_t>(255, data.size() - start);
        out.push_back(static_cast<unsigned char>(size));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(start),
                   data.begin() + static_cast<std::ptrdiff_t>(start + size));
    }
    out.push_back(0);
}

#endif
