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
// A part's buffer grows by doubling from PART_GROWTH up to its share of
// WINDOW_PIXELS_MAX (at least PART_GROWTH); a part of more indices is left
// to the sequential decoder.
constexpr std::size_t PART_GROWTH = 64 * 1024;
constexpr std::size_t WINDOW_PIXELS_MAX = 16 * 1024 * 1024;
// Parts in flight per worker.
constexpr std::size_t SLOTS_PER_THREAD = 2;
// The collector lets the scan know of its bytes this many at a time.
constexpr std::size_t COLLECT_STEP = 64 * 1024;
constexpr std::size_t SUB_BLOCK_MAX = 255;
constexpr std::size_t WORD_BYTES = 8;
constexpr int MAX_CODE = 4095;
// A colour index of a GIF has at most 8 bits; data of wider codes is left
// to the sequential decoder, which fails on it as giflib does.
constexpr int MAX_MIN_CODE_SIZE = 8;

// Where the codes of a segment lie: the width of the k-th code after a
// clear code, and so its bit, follows from k alone (the count of codes and
// the width move on after every code), up to the code full from which the
// table is full and every code 12 bits wide.  So does the largest ordinary
// code: a code of the table, or the code being defined after a first code.
struct CodePlace {
    std::uint32_t bit;
    std::uint16_t width;
    std::uint16_t last_ordinary;
};

struct SegmentLayout {
    CodePlace places[MAX_CODE + 2];
    std::size_t full = 0;
    std::uint64_t full_bit = 0;
};

void segment_layout_make(int min_code_size, SegmentLayout& layout)
{
    const int clear = 1 << min_code_size;
    int running_code = clear + 2;
    int running_bits = min_code_size + 1;
    int max_code1 = 1 << running_bits;
    std::uint32_t bit = 0;
    std::size_t k = 0;
    while (running_code < MAX_CODE + 2 || running_bits < LZW_MAX_CODE_BITS) {
        // Before the code the table ends at running_code - 1: the first code
        // defines nothing, and the end code is never ordinary.
        const int last_ordinary = running_code < MAX_CODE + 2 ? running_code - 1 : MAX_CODE;
        layout.places[k] = CodePlace{bit, static_cast<std::uint16_t>(running_bits), static_cast<std::uint16_t>(last_ordinary)};
        bit += static_cast<std::uint32_t>(running_bits);
        if (running_code < MAX_CODE + 2 && ++running_code > max_code1 && running_bits < LZW_MAX_CODE_BITS) {
            max_code1 <<= 1;
            ++running_bits;
        }
        ++k;
    }
    layout.full = k;
    layout.full_bit = bit;
}

// The code of width bits at bit, byte by byte: 1 when the bytes before
// ready hold it.
int code_at(const unsigned char* data, std::size_t ready, std::uint64_t bit, int width, int& code)
{
    const std::size_t first = static_cast<std::size_t>(bit >> 3);
    const int shift = static_cast<int>(bit & 7);
    if (first > ready || 8 * (ready - first) < static_cast<std::size_t>(shift + width)) return 0;
    std::uint64_t word = 0;
    const std::size_t last = std::min(ready, first + WORD_BYTES);
    for (std::size_t k = first; k < last; ++k) word |= static_cast<std::uint64_t>(data[k]) << (8 * (k - first));
    code = static_cast<int>((word >> shift) & ((1u << width) - 1));
    return 1;
}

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
    if (threads_ <= 1 || min_code_size_ > MAX_MIN_CODE_SIZE) {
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
        slot_pixels_max_ = std::max(PART_GROWTH, WINDOW_PIXELS_MAX / slots);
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

// The scan: each segment's codes read at the bits SegmentLayout gives, as
// LzwDecoder reads them, without their strings.  A code is ordinary when it
// is at most the last ordinary code of its place and neither the clear nor
// the end code; each code is looked at on its own, with no chain from one to
// the next.  A clear code ends the segment; anything else ends the parts at
// the last clear code, and so do the end of the data and a segment of more
// than SEGMENT_CODES_MAX codes.
void LzwParallelDecoder::scan()
{
    const unsigned clear = 1u << min_code_size_;
    const unsigned char* const data = data_base_;
    std::unique_ptr<SegmentLayout> layout;
    try {
        layout = std::make_unique<SegmentLayout>();
        segment_layout_make(min_code_size_, *layout);
    } catch (const std::bad_alloc&) {
        layout.reset();
    }
    std::size_t ready = 0;   // bytes collected, as last heard
    bool ready_all = false;  // and whether that is all
    // A code that starts below safe_bit is loaded with its word at once.
    std::uint64_t safe_bit = 0;
    // The code of width bits at bit when it starts at or above safe_bit: 1,
    // 0 when the data ends before it, -1 when the threads are stopping.
    auto code_wait = [&](std::uint64_t bit, int width, unsigned& code) {
        const std::size_t first = static_cast<std::size_t>(bit >> 3);
        if (!ready_all && !bytes_wait(first + WORD_BYTES, ready, ready_all)) return -1;
        safe_bit = ready >= WORD_BYTES ? 8 * static_cast<std::uint64_t>(ready - WORD_BYTES + 1) : 0;
        int taken = 0;
        const int got = code_at(data, ready, bit, width, taken);
        code = static_cast<unsigned>(taken);
        return got;
    };

    LzwPart part;                    // the part being gathered
    std::size_t part_codes = 0;      // its codes before the segment being scanned
    std::uint64_t segment_bit = 0;   // where the segment being scanned starts
    std::size_t last_length = 0;     // the codes of the segment before, its clear code included
    while (layout) {
        const CodePlace* const places = layout->places;
        const std::size_t full = layout->full;
        std::size_t k = 0;
        std::uint64_t bit = 0;
        int width = 0;
        unsigned code = 0;
        int got = 1;
        // An encoder that clears the table when it is full makes segments of
        // one length: a clear code where the last segment's length puts it is
        // taken for this one's end, and the worker checks it.
        bool taken = false;
        if (last_length > 0) {
            k = last_length - 1;
            bit = segment_bit + (k < full ? places[k].bit
                                          : layout->full_bit + LZW_MAX_CODE_BITS * static_cast<std::uint64_t>(k - full));
            width = k < full ? places[k].width : LZW_MAX_CODE_BITS;
            if (bit < safe_bit) {
                code = static_cast<unsigned>(word_load_low_first(data + (bit >> 3)) >> (bit & 7)) & ((1u << width) - 1);
            } else {
                got = code_wait(bit, width, code);
                if (got < 0) return;
            }
            taken = got > 0 && code == clear;
            if (!taken) {
                k = 0;
                got = 1;
            }
        }
        // One branch a code, seldom taken: colour indices and codes of the
        // table come in no order a branch could foresee.
        for (; !taken && k < full; ++k) {
            const CodePlace place = places[k];
            bit = segment_bit + place.bit;
            width = place.width;
            if (bit < safe_bit) {
                code = static_cast<unsigned>(word_load_low_first(data + (bit >> 3)) >> (bit & 7)) & ((1u << width) - 1);
            } else {
                got = code_wait(bit, width, code);
                if (got <= 0) break;
            }
            if ((code > place.last_ordinary) | (code - clear < 2u)) break;
        }
        for (; !taken && k >= full && got > 0; ++k) {
            if (k > SEGMENT_CODES_MAX) {
                got = 0;
                break;
            }
            bit = segment_bit + layout->full_bit + LZW_MAX_CODE_BITS * static_cast<std::uint64_t>(k - full);
            width = LZW_MAX_CODE_BITS;
            if (bit < safe_bit) {
                code = static_cast<unsigned>(word_load_low_first(data + (bit >> 3)) >> (bit & 7)) & MAX_CODE;
            } else {
                got = code_wait(bit, width, code);
                if (got <= 0) break;
            }
            if (code - clear < 2u) break;
        }
        if (got < 0) return;
        // The end code, a code beyond the table, the end of the data.
        if (got == 0 || code != clear) break;
        const std::uint64_t next_bit = bit + static_cast<std::uint64_t>(width);
        last_length = k + 1;
        ++part.clears;
        part_codes += k + 1;
        if (part_codes >= PART_CODES) {
            part.bit_end = next_bit;
            part.byte_end = ready;
            if (!part_publish(part)) return;
            part = LzwPart();
            part.bit_at = next_bit;
            part_codes = 0;
        }
        segment_bit = next_bit;
    }
    part.bit_end = segment_bit;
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
// (more indices than a slot holds, no memory, a failure of the decoder, a
// clear code before the one the scan took for a segment's end) is marked
// failed: the reader then takes it and the rest to the sequential decoder,
// from its start, which the part before it ended at.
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
                if (buffer.size() >= slot_pixels_max_) break;
                buffer.resize(std::min(slot_pixels_max_, std::max(PART_GROWTH, 2 * buffer.size())));
            }
            std::size_t given = 0;
            const LzwStatus status = decoder.read_part(buffer.data() + produced, buffer.size() - produced, given);
            produced += given;
            if (status != LZW_OK) break;
            if (decoder.clears_left() == 0) {
                // The part's last clear code where the scan put it: then its
                // clear codes are those the scan found or took.
                const std::uint64_t bit_end = 8 * (part.bit_at >> 3) + decoder.bits_read();
                if (bit_end == part.bit_end) state = SLOT_DECODED;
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
