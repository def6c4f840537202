// lzw_parallel.cpp -- the LZW data of a large GIF image decoded on worker
// threads, segment by segment between clear codes.
//
// Threads: the collector reads the blocks into the data buffer; the scan
// follows it and puts each part it finds into the next free slot of the
// window; the workers take the parts in order, each decoding one into its
// slot's buffer; the reader (the caller of read) copies the parts out in
// order and frees each slot once it is read.  One lock guards the counts;
// each kind of wait has its condition variable, so that a change wakes only
// the thread that waits for it.
#include "lzw_parallel.h"

#include "platform.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

namespace {

// An image of fewer pixels is decoded on one thread.
constexpr std::int64_t SMALL_IMAGE_PIXELS = 1 << 20;
// A part is closed at the first clear code after this many codes.
constexpr std::size_t PART_CODES = 64 * 1024;
// A segment of more codes (an encoder that seldom or never clears the
// table) ends the parts: the rest is decoded as it is read.
constexpr std::size_t SEGMENT_CODES_MAX = 256 * 1024;
// A part's buffer grows by doubling from PART_GROWTH up to SLOT_PIXELS_MAX;
// a part of more indices is left to the sequential decoder.
constexpr std::size_t PART_GROWTH = 64 * 1024;
constexpr std::size_t SLOT_PIXELS_MAX = 4 * 1024 * 1024;
// Parts in flight per worker.
constexpr std::size_t SLOTS_PER_THREAD = 2;
// The collector lets the scan know of its bytes this many at a time.
constexpr std::size_t COLLECT_STEP = 64 * 1024;
constexpr std::size_t SUB_BLOCK_MAX = 255;
constexpr std::size_t WORD_BYTES = 8;
constexpr int MAX_CODE = 4095;

}  // namespace

int lzw_thread_count(std::size_t pixel_count)
{
    return thread_count(static_cast<std::int64_t>(pixel_count), SMALL_IMAGE_PIXELS);
}

int LzwMemoryBlocks::next(const unsigned char*& data, int& length)
{
    if (at_ < end_) {
        const std::size_t size = std::min(end_ - at_, SUB_BLOCK_MAX);
        data = bytes_ + at_;
        length = static_cast<int>(size);
        at_ += size;
        return 1;
    }
    if (state_ > 0) return live_ ? live_->next(data, length) : 0;
    return state_;
}

// The sequential decoder is made here, where LzwDecoder was made before
// the threads came, so that taking the rest to it asks for no memory.
LzwParallelDecoder::LzwParallelDecoder(int min_code_size, LzwBlocks& blocks, int threads, std::size_t size_hint)
    : min_code_size_(min_code_size), blocks_(blocks), threads_(threads), size_hint_(size_hint)
{
    if (threads_ <= 1) {
        tail_ = std::make_unique<LzwDecoder>(min_code_size_, blocks_);
        tail_active_ = true;
        started_ = true;
    } else {
        tail_blocks_ = std::make_unique<LzwMemoryBlocks>(nullptr, 0, 0, 0, nullptr);
        tail_ = std::make_unique<LzwDecoder>(min_code_size_, *tail_blocks_);
    }
}

LzwParallelDecoder::~LzwParallelDecoder()
{
    threads_stop();
}

// Makes room for the data and starts the collector, the scan and the
// workers; when they cannot all be started, the whole image is the
// sequential decoder's.
void LzwParallelDecoder::start()
{
    started_ = true;
    try {
        data_.reserve(size_hint_);
        data_base_ = data_.data();
        const std::size_t slots = SLOTS_PER_THREAD * static_cast<std::size_t>(threads_);
        parts_.resize(slots);
        buffers_.resize(slots);
        slot_states_.assign(slots, SLOT_PENDING);
        threads_started_.reserve(static_cast<std::size_t>(threads_) + 2);
        threads_started_.emplace_back(&LzwParallelDecoder::collect, this);
        threads_started_.emplace_back(&LzwParallelDecoder::scan, this);
        for (int k = 0; k < threads_; ++k) threads_started_.emplace_back(&LzwParallelDecoder::work, this);
    } catch (const std::exception&) {
        // No memory or no more threads: those started do the work.
    }
    if (threads_started_.size() < 3) {
        threads_stop();
        tail_start(0);
    }
}

// The collector: the blocks appended to the data while they fit in its
// room, so that the buffer never moves under the other threads.
void LzwParallelDecoder::collect()
{
    int state = 1;
    std::size_t told = 0;
    for (;;) {
        if (data_.capacity() - data_.size() < SUB_BLOCK_MAX) break;
        const unsigned char* block = nullptr;
        int length = 0;
        const int got = blocks_.next(block, length);
        if (got <= 0) {
            state = got;
            break;
        }
        data_.insert(data_.end(), block, block + length);
        if (data_.size() - told >= COLLECT_STEP) {
            told = data_.size();
            bool stop = false;
            {
                std::lock_guard<std::mutex> hold(lock_);
                collected_ = told;
                stop = stopping_;
            }
            data_cv_.notify_one();
            if (stop) break;
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        collected_ = data_.size();
        collect_done_ = true;
        data_state_ = state;
    }
    data_cv_.notify_one();
}

// Waits until need bytes are collected or the collector is done; 0 when
// the threads are stopping.
int LzwParallelDecoder::bytes_wait(std::size_t need, std::size_t& ready, bool& ready_all)
{
    std::unique_lock<std::mutex> hold(lock_);
    data_cv_.wait(hold, [&] { return stopping_ || collect_done_ || collected_ >= need; });
    ready = collected_;
    ready_all = collect_done_;
    return stopping_ ? 0 : 1;
}

// Puts the part into the next slot once the part that held it is read out
// (the window: at most one part a slot ahead of the reader); 0 when the
// reader has stopped the threads.
int LzwParallelDecoder::part_publish(const LzwPart& part)
{
    {
        std::unique_lock<std::mutex> hold(lock_);
        room_cv_.wait(hold, [&] { return stopping_ || scanned_ - consumed_ < parts_.size(); });
        if (stopping_) return 0;
        parts_[scanned_ % parts_.size()] = part;
        slot_states_[scanned_ % parts_.size()] = SLOT_PENDING;
        ++scanned_;
    }
    parts_cv_.notify_one();
    return 1;
}

// The scan: the codes read with the widths LzwDecoder reads them with (the
// count of codes and the width moved on after every code, the clear code
// included), bits loaded as LzwDecoder loads them.  A code is ordinary when
// it is a colour index, a code of the table (below table_end) or the code
// being defined with a previous code before it; anything else ends the
// parts at the last clear code, and so do the end of the data and a segment
// of more than SEGMENT_CODES_MAX codes.
void LzwParallelDecoder::scan()
{
    const int clear = 1 << min_code_size_;
    const int end = clear + 1;
    const unsigned char* const data = data_base_;
    std::size_t ready = 0;   // bytes collected, as last heard
    bool ready_all = false;  // and whether that is all
    // The bits not yet taken: bit_count of them in bits, then the bytes from byte_at.
    std::uint64_t bits = 0;
    int bit_count = 0;
    std::size_t byte_at = 0;

    LzwPart part;                    // the part being gathered
    std::size_t part_codes = 0;      // its codes before the segment being scanned
    std::uint64_t segment_bit = 0;   // where the segment being scanned starts
    std::size_t segment_codes = 0;   // and its codes so far
    int running_code = clear + 2;
    int running_bits = min_code_size_ + 1;
    int max_code1 = 1 << running_bits;
    bool after_clear = true;         // no previous code since the clear code
    int table_end = clear + 2;       // the first code not in the table
    for (;;) {
        if (bit_count < running_bits) {
            if (ready - byte_at < WORD_BYTES && !ready_all && !bytes_wait(byte_at + WORD_BYTES, ready, ready_all)) {
                return;
            }
            if (ready - byte_at >= WORD_BYTES) {
                // A word at once: the bytes beyond those counted are set
                // again by the next load.
                bits |= lzw_word_load(data + byte_at) << bit_count;
                const int taken = (63 - bit_count) >> 3;
                byte_at += static_cast<std::size_t>(taken);
                bit_count += 8 * taken;
            } else {
                while (bit_count < running_bits && byte_at < ready) {
                    bits |= static_cast<std::uint64_t>(data[byte_at++]) << bit_count;
                    bit_count += 8;
                }
                if (bit_count < running_bits) break;
            }
        }
        const int code = static_cast<int>(bits & ((std::uint64_t{1} << running_bits) - 1));
        bits >>= running_bits;
        bit_count -= running_bits;
        const bool table_room = running_code < MAX_CODE + 2;
        if (table_room && ++running_code > max_code1 && running_bits < LZW_MAX_CODE_BITS) {
            max_code1 <<= 1;
            ++running_bits;
        }
        ++segment_codes;
        if (code >= table_end) {
            if (code != table_end || !table_room || after_clear) break;
        } else if (code == clear) {
            const std::uint64_t bit_at = 8 * static_cast<std::uint64_t>(byte_at) - static_cast<std::uint64_t>(bit_count);
            ++part.clears;
            part_codes += segment_codes;
            if (part_codes >= PART_CODES) {
                part.byte_end = ready;
                if (!part_publish(part)) return;
                part = LzwPart();
                part.bit_at = bit_at;
                part_codes = 0;
            }
            segment_bit = bit_at;
            segment_codes = 0;
            running_code = clear + 2;
            running_bits = min_code_size_ + 1;
            max_code1 = 1 << running_bits;
            after_clear = true;
            table_end = clear + 2;
            continue;
        } else if (code == end) {
            break;
        }
        if (table_room && !after_clear) table_end = running_code - 1;
        after_clear = false;
        if (segment_codes > SEGMENT_CODES_MAX) break;
    }
    part.byte_end = ready;
    if (part.clears > 0 && !part_publish(part)) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        scan_done_ = true;
        tail_bit_ = segment_bit;
    }
    parts_cv_.notify_all();
    decoded_cv_.notify_all();
}

// A worker: the parts in order, each decoded into its slot.
void LzwParallelDecoder::work()
{
    for (;;) {
        std::size_t k = 0;
        LzwPart part;
        {
            std::unique_lock<std::mutex> hold(lock_);
            parts_cv_.wait(hold, [&] { return stopping_ || claimed_ < scanned_ || scan_done_; });
            if (stopping_ || claimed_ == scanned_) return;
            k = claimed_++;
            part = parts_[k % parts_.size()];
        }
        part_decode(k, part);
    }
}

// Decodes part k up to its last clear code.  A part that does not decode
// (more indices than a slot holds, no memory, a failure of the decoder,
// which a part the scan took whole does not meet) is marked failed: the
// reader then takes it and the rest to the sequential decoder.
void LzwParallelDecoder::part_decode(std::size_t k, const LzwPart& part)
{
    const std::size_t slot = k % parts_.size();
    std::vector<unsigned char>& buffer = buffers_[slot];
    std::size_t produced = 0;
    SlotState state = SLOT_FAILED;
    try {
        LzwMemoryBlocks blocks(data_base_, static_cast<std::size_t>(part.bit_at >> 3), part.byte_end, 0, nullptr);
        LzwDecoder decoder(min_code_size_, blocks);
        decoder.bits_skip(static_cast<int>(part.bit_at & 7));
        decoder.clears_stop(part.clears);
        for (;;) {
            if (produced == buffer.size()) {
                if (buffer.size() >= SLOT_PIXELS_MAX) break;
                buffer.resize(std::min(SLOT_PIXELS_MAX, std::max(PART_GROWTH, 2 * buffer.size())));
            }
            std::size_t given = 0;
            const LzwStatus status = decoder.read_part(buffer.data() + produced, buffer.size() - produced, given);
            produced += given;
            if (status != LZW_OK) break;
            if (decoder.clears_left() == 0) {
                state = SLOT_DECODED;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        slot_states_[slot] = state;
        parts_[slot].count = produced;
    }
    decoded_cv_.notify_one();
}

void LzwParallelDecoder::threads_stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    data_cv_.notify_all();
    parts_cv_.notify_all();
    decoded_cv_.notify_all();
    room_cv_.notify_all();
    for (std::thread& thread : threads_started_) thread.join();
    threads_started_.clear();
}

// From bit_at on, the sequential decoder takes the data: what was
// collected, then what blocks_ still holds.  The threads are stopped.
void LzwParallelDecoder::tail_start(std::uint64_t bit_at)
{
    *tail_blocks_ = LzwMemoryBlocks(data_.data(), static_cast<std::size_t>(bit_at >> 3), data_.size(), data_state_,
                                    &blocks_);
    tail_->bits_skip(static_cast<int>(bit_at & 7));
    tail_active_ = true;
}

// Waits for the next part: 1 when it is decoded and current, 0 when the
// rest is the sequential decoder's (tail_active_ is then set).
int LzwParallelDecoder::part_next()
{
    std::unique_lock<std::mutex> hold(lock_);
    const std::size_t k = consumed_;
    const std::size_t slot = k % parts_.size();
    decoded_cv_.wait(hold, [&] {
        return (k < scanned_ && slot_states_[slot] != SLOT_PENDING) || (scan_done_ && k == scanned_);
    });
    if (k < scanned_ && slot_states_[slot] == SLOT_DECODED) {
        current_held_ = true;
        current_count_ = parts_[slot].count;
        current_indices_ = buffers_[slot].data();
        current_at_ = 0;
        return 1;
    }
    // A part that did not decode, or where the scan ended.
    const std::uint64_t bit_at = k < scanned_ ? parts_[slot].bit_at : tail_bit_;
    hold.unlock();
    threads_stop();
    tail_start(bit_at);
    return 0;
}

LzwStatus LzwParallelDecoder::read(unsigned char* indices, std::size_t count)
{
    if (!started_) start();
    std::size_t done = 0;
    while (done < count) {
        if (tail_active_) return tail_->read(indices + done, count - done);
        if (!current_held_ && !part_next()) continue;
        const std::size_t part = std::min(current_count_ - current_at_, count - done);
        std::memcpy(indices + done, current_indices_ + current_at_, part);
        done += part;
        current_at_ += part;
        if (current_at_ == current_count_) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                ++consumed_;
            }
            current_held_ = false;
            room_cv_.notify_one();
        }
    }
    return LZW_OK;
}

LzwStatus LzwParallelDecoder::finish()
{
    if (!started_) start();
    if (tail_active_) return tail_->finish();
    threads_stop();
    int state = data_state_;
    while (state > 0) {
        const unsigned char* block = nullptr;
        int length = 0;
        state = blocks_.next(block, length);
    }
    return state < 0 ? LZW_READ_FAILED : LZW_OK;
}
