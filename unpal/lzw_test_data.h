// lzw_test_data.h -- what the LZW tests share to make their GIFs.
#ifndef UNPAL_LZW_TEST_DATA_H
#define UNPAL_LZW_TEST_DATA_H

#include <algorithm>
#include <cstddef>
#include <vector>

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
