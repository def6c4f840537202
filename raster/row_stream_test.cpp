// Tests of the band pipeline: every row is read, filled and written once, in
// order, whatever the number of threads and the band size, and a failed step
// stops the stream.
#include "row_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct StreamCase {
    const char* name;
    std::int32_t height;
    std::int32_t band_rows;
    int threads;
};

// One row, rows not divisible by the band size or the thread count, more
// threads than bands.
const StreamCase STREAM_CASES[] = {
    {"OneRowOneThread", 1, 0, 1},     {"OneRowFourThreads", 1, 0, 4},
    {"SevenRowsBandsOfTwo", 7, 2, 3}, {"HundredRowsBandsOfOne", 100, 1, 8},
    {"HundredRowsBandsOfThree", 100, 3, 2}, {"FiveRowsTwelveThreads", 5, 1, 12},
};

class Stream : public testing::TestWithParam<StreamCase> {};

// Each row's bytes are its input byte plus one; the rows arrive in order.
TEST_P(Stream, EveryRowOnceInOrder)
{
    const StreamCase& c = GetParam();
    const RowStream stream = {c.height, 3, 1, c.threads, c.band_rows};
    std::int32_t next_read = 0;
    std::vector<unsigned char> written;
    const int ok = row_stream_run(
        stream,
        [&](RowBand& band) {
            EXPECT_EQ(band.first_row, next_read);
            for (std::int32_t r = 0; r < band.rows; ++r) band.input[r] = static_cast<unsigned char>(next_read++);
            return 1;
        },
        [](RowBand& band) {
            for (std::int32_t r = 0; r < band.rows; ++r) {
                for (int k = 0; k < 3; ++k) band.pixels[3 * r + k] = static_cast<unsigned char>(band.input[r] + 1);
            }
        },
        [&](const RowBand& band) {
            written.insert(written.end(), band.pixels, band.pixels + 3 * band.rows);
            return 1;
        });
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(written.size(), static_cast<std::size_t>(3 * c.height));
    for (std::int32_t row = 0; row < c.height; ++row) {
        EXPECT_EQ(written[3 * row], static_cast<unsigned char>(row + 1)) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Stream, testing::ValuesIn(STREAM_CASES),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A failed read or write ends the stream: no band from the failed one on is
// written (bands read ahead of a failed read may be dropped too), whether
// the calling thread or the workers read.
TEST(StreamFailure, StopsAtTheFailedStep)
{
    for (int threads : {1, 4}) {
        for (bool parallel_read : {false, true}) {
            const RowStream stream = {50, 3, 1, threads, 1, parallel_read};
            int writes = 0;
            EXPECT_EQ(row_stream_run(
                          stream, [](RowBand& band) { return band.first_row < 20 ? 1 : 0; }, [](RowBand&) {},
                          [&](const RowBand& band) {
                              EXPECT_LT(band.first_row, 20);
                              return ++writes, 1;
                          }),
                      0);
            EXPECT_LE(writes, 20) << threads << " threads";
            writes = 0;
            EXPECT_EQ(row_stream_run(
                          stream, nullptr, [](RowBand&) {},
                          [&](const RowBand& band) { return ++writes, band.first_row < 9 ? 1 : 0; }),
                      0);
            EXPECT_EQ(writes, 10) << threads << " threads";
        }
    }
}

}  // namespace
