// row_stream.h -- an output raster made band by band on worker threads and
// written in order.
//
// The rows of the output are cut into bands of about ROW_STREAM_BAND_BYTES.
// The calling thread reads each band's input (when there is a read step;
// with parallel_read the workers read it, so read must then be safe to call
// from several threads at once, as positioned reads are) and writes the
// finished bands strictly in row order; worker threads fill the bands in
// between.  A band's pixels depend only on what fill computes from
// the band itself and read-only shared state, so the bytes written are the
// same whatever the number of threads; at most 2 x threads bands are in
// memory at a time.
//
//   row_stream_run(stream, read, fill, write)   1 when every band was read and
//                                               written; 0 at the first step
//                                               that returned 0 (nothing after it
//                                               is written)
//   row_stream_band_rows(row_bytes)             the rows of every band but the last
//   row_stream_band_count(stream)               the bands row_stream_run cuts the
//                                               output into (band.index 0 to count - 1)
//   row_band_write(band, row_bytes, file)       a band's rows to an open stream: 1
//                                               when every byte was written
//   row_stream_threads(output_bytes)            the workers for an output of that
//                                               size (thread_count of the platform:
//                                               SCENERY_THREADS when set, else 1 for
//                                               outputs under ROW_STREAM_SMALL_OUTPUT)
#ifndef RASTER_ROW_STREAM_H
#define RASTER_ROW_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

// The output bytes a band aims at.
constexpr std::size_t ROW_STREAM_BAND_BYTES = 256 * 1024;
// Outputs smaller than this are made on the calling thread alone.
constexpr std::int64_t ROW_STREAM_SMALL_OUTPUT = 4 * 1024 * 1024;

struct RowStream {
    std::int32_t height;          // rows of the output
    std::size_t row_bytes;        // output bytes of a row
    std::size_t input_row_bytes;  // input bytes of a row that read supplies, 0 for none
    int threads;                  // worker threads; 1 fills on the calling thread
    std::int32_t band_rows;       // rows of a band; 0 for about ROW_STREAM_BAND_BYTES
    bool parallel_read = false;   // read runs on the workers
};

struct RowBand {
    std::int32_t index;      // 0 for the band of row 0
    std::int32_t first_row;  // its first row
    std::int32_t rows;       // its number of rows
    unsigned char* pixels;   // rows x row_bytes output bytes
    unsigned char* input;    // rows x input_row_bytes input bytes, or null
};

int row_stream_run(const RowStream& stream, const std::function<int(RowBand&)>& read,
                   const std::function<void(RowBand&)>& fill, const std::function<int(const RowBand&)>& write);
std::int32_t row_stream_band_rows(std::size_t row_bytes);
std::int32_t row_stream_band_count(const RowStream& stream);
int row_band_write(const RowBand& band, std::size_t row_bytes, std::FILE* file);
int row_stream_threads(std::int64_t output_bytes);

#endif
