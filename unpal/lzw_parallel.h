// lzw_parallel.h -- the LZW data of a large GIF image decoded on worker
// threads, segment by segment between clear codes.
//
//   LzwParallelDecoder decoder(min_code_size, blocks, threads, size_hint);
//   decoder.read(indices, count)   as LzwDecoder::read: the next count indices
//   decoder.finish()               as LzwDecoder::finish
//
// A clear code empties the code table, so the codes after it decode without
// what came before.  One thread reads the image data into a buffer (room
// for size_hint bytes, the file's size); a second follows it with a scan
// that reads the codes with the widths LzwDecoder reads them with, without
// their strings, and so finds where each clear code ends (where the last
// segment's length puts a clear code, the scan takes it for the segment's
// end, and the worker that decodes the part checks that its clear codes
// end there).  Parts, runs of
// whole segments of about PART_CODES codes, are decoded by LzwDecoder on
// the worker threads, each into a buffer of its own, and read out in order;
// only a window of parts is in flight.
//
// Whatever the scan does not take as an ordinary code (the end code, a code
// beyond the table, the end of the data, a segment of more than
// SEGMENT_CODES_MAX codes) ends the parts at the clear code before it, and
// so does a part that does not decode whole: from there one LzwDecoder
// decodes the rest as the reads ask for it, so its odd rules, its failures
// and the point where they come are LzwDecoder's.  With threads at 1 the
// decoder is LzwDecoder itself, over the blocks as they are read, and so
// it is for codes wider than a GIF's 8-bit colour indices.  Every way gives
// the same indices and the same status.
//
// Memory: the image data, and a window of two parts a worker, of at most
// WINDOW_PIXELS_MAX indices in all, whatever the size of the image.
#ifndef UNPAL_LZW_PARALLEL_H
#define UNPAL_LZW_PARALLEL_H

#include "lzw_decode.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The worker threads for an image of pixel_count pixels: thread_count's,
// 1 for a small image.
int lzw_thread_count(std::size_t pixel_count);

// Image data already read, handed out again as blocks of up to 255 bytes
// from at to end; then state (0 ended, -1 failed), or when state is 1 the
// blocks of live that were not read.
class LzwMemoryBlocks : public LzwBlocks {
public:
    LzwMemoryBlocks(const unsigned char* bytes, std::size_t at, std::size_t end, int state, LzwBlocks* live)
        : bytes_(bytes), at_(at), end_(end), state_(state), live_(live)
    {
    }
    int next(const unsigned char*& data, int& length) override;

private:
    const unsigned char* bytes_;
    std::size_t at_;
    std::size_t end_;
    int state_;
    LzwBlocks* live_;
};

// A run of whole segments: its codes start at bit bit_at of the data and
// end with its clears-th clear code, before bit bit_end; the bytes before
// byte_end were read when it was found.  count: the indices it gave.
struct LzwPart {
    std::uint64_t bit_at = 0;
    std::uint64_t bit_end = 0;
    std::size_t byte_end = 0;
    int clears = 0;
    std::size_t count = 0;
};

class LzwParallelDecoder {
public:
    LzwParallelDecoder(int min_code_size, LzwBlocks& blocks, int threads, std::size_t size_hint);
    ~LzwParallelDecoder();
    LzwParallelDecoder(const LzwParallelDecoder&) = delete;
    LzwParallelDecoder& operator=(const LzwParallelDecoder&) = delete;
    LzwStatus read(unsigned char* indices, std::size_t count);
    LzwStatus finish();

private:
    enum SlotState { SLOT_PENDING, SLOT_DECODED, SLOT_FAILED };

    void start();
    void collect();
    int bytes_wait(std::size_t need, std::size_t& ready, bool& ready_all);
    void scan();
    int part_publish(const LzwPart& part);
    void work();
    void part_decode(std::size_t k, const LzwPart& part);
    int part_next();
    void tail_start(std::uint64_t bit_at);
    void threads_stop();

    int min_code_size_;
    LzwBlocks& blocks_;
    int threads_;
    std::size_t size_hint_;
    bool started_ = false;

    // The image data, read by the collecting thread into room reserved
    // before it starts (data_base_), and what ended it: 0 its last block,
    // -1 a failed read, 1 no room for the next block or the threads
    // stopped (the rest is still to be read from blocks_).
    std::vector<unsigned char> data_;
    const unsigned char* data_base_ = nullptr;
    std::size_t collected_ = 0;  // the bytes the other threads may read
    bool collect_done_ = false;
    int data_state_ = 1;

    // The window of parts: part k in slot k % slot count.
    std::vector<LzwPart> parts_;
    std::vector<std::vector<unsigned char>> buffers_;
    std::vector<SlotState> slot_states_;
    std::size_t slot_pixels_max_ = 0;  // the most indices a slot's buffer holds
    std::mutex lock_;
    std::condition_variable data_cv_;     // the scan waits for bytes
    std::condition_variable parts_cv_;    // the workers wait for parts
    std::condition_variable decoded_cv_;  // the reader waits for a decoded part
    std::condition_variable room_cv_;     // the scan waits for a free slot
    std::size_t scanned_ = 0;   // parts the scan found
    std::size_t claimed_ = 0;   // parts a worker took
    std::size_t consumed_ = 0;  // parts read out; their slots are free
    bool scan_done_ = false;
    bool stopping_ = false;
    // Where the parts end: from there on the data is the sequential decoder's.
    std::uint64_t tail_bit_ = 0;
    std::vector<std::thread> threads_started_;

    // The part being read out, its indices and how many of them are read.
    bool current_held_ = false;
    std::size_t current_count_ = 0;
    const unsigned char* current_indices_ = nullptr;
    std::size_t current_at_ = 0;

    // The sequential decoder: of the live blocks (threads at 1), or of the
    // rest from where the parts end, once tail_active_.
    std::unique_ptr<LzwMemoryBlocks> tail_blocks_;
    std::unique_ptr<LzwDecoder> tail_;
    bool tail_active_ = false;
};

#endif
