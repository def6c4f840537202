// row_stream.cpp -- an output raster made band by band on worker threads and
// written in order.
#include "row_stream.h"

#include "platform.h"
#include "raster.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// What a band slot is doing.
enum SlotState { SLOT_FREE, SLOT_QUEUED, SLOT_DONE };

// Its buffers come zeroed from the system, so that no thread clears them
// first: the workers that fill the bands touch their pages first.
struct Slot {
    PixelBuffer pixels;
    PixelBuffer input;
    RowBand band;
    SlotState state = SLOT_FREE;
    int read_ok = 1;  // the band's read, when the worker made it, succeeded
};

// The bands handed out and finished, under one lock.
// Workers wait on queued for a band to fill, the writer on done for the
// band it writes next, so that each change wakes only the thread it is for.
struct Pipeline {
    std::mutex lock;
    std::condition_variable queued;
    std::condition_variable done;
    std::deque<Slot*> queue;
    bool stopping = false;
};

RowBand band_make(const RowStream& stream, std::int32_t band_rows, std::int32_t index, Slot& slot)
{
    RowBand band;
    band.index = index;
    band.first_row = index * band_rows;
    band.rows = std::min(band_rows, stream.height - band.first_row);
    band.pixels = slot.pixels.data();
    band.input = stream.input_row_bytes != 0 ? slot.input.data() : nullptr;
    return band;
}

// A worker: takes the next queued band, reads its input first when the
// stream reads on the workers, fills it and marks it done.
void worker_run(Pipeline& pipeline, const std::function<int(RowBand&)>* read,
                const std::function<void(RowBand&)>& fill)
{
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> hold(pipeline.lock);
            pipeline.queued.wait(hold, [&] { return pipeline.stopping || !pipeline.queue.empty(); });
            if (pipeline.queue.empty()) return;
            slot = pipeline.queue.front();
            pipeline.queue.pop_front();
        }
        slot->read_ok = read ? (*read)(slot->band) : 1;
        if (slot->read_ok) fill(slot->band);
        {
            std::lock_guard<std::mutex> hold(pipeline.lock);
            slot->state = SLOT_DONE;
        }
        pipeline.done.notify_one();
    }
}

// The one-thread form: each band read, filled and written in turn.
int stream_run_alone(const RowStream& stream, std::int32_t band_rows, std::int32_t bands,
                     const std::function<int(RowBand&)>& read, const std::function<void(RowBand&)>& fill,
                     const std::function<int(const RowBand&)>& write)
{
    Slot slot;
    slot.pixels = PixelBuffer(static_cast<std::size_t>(band_rows) * stream.row_bytes);
    slot.input = PixelBuffer(static_cast<std::size_t>(band_rows) * stream.input_row_bytes);
    for (std::int32_t index = 0; index < bands; ++index) {
        RowBand band = band_make(stream, band_rows, index, slot);
        if (read && !read(band)) return 0;
        fill(band);
        if (!write(band)) return 0;
    }
    return 1;
}

}  // namespace

std::int32_t row_stream_band_rows(std::size_t row_bytes)
{
    if (row_bytes == 0) return 1;
    return static_cast<std::int32_t>(std::max<std::size_t>(1, ROW_STREAM_BAND_BYTES / row_bytes));
}

namespace {

// The rows of every band of stream but the last.
std::int32_t stream_band_rows(const RowStream& stream)
{
    return stream.band_rows > 0 ? stream.band_rows : row_stream_band_rows(stream.row_bytes);
}

}  // namespace

std::int32_t row_stream_band_count(const RowStream& stream)
{
    if (stream.height <= 0) return 0;
    return (stream.height - 1) / stream_band_rows(stream) + 1;
}

// A band of rows without pixels has no bytes, and no buffer to hand on.
int row_band_write(const RowBand& band, std::size_t row_bytes, std::FILE* file)
{
    const std::size_t size = static_cast<std::size_t>(band.rows) * row_bytes;
    if (size == 0) return 1;
    return std::fwrite(band.pixels, 1, size, file) == size ? 1 : 0;
}

int row_stream_threads(std::int64_t output_bytes)
{
    return thread_count(output_bytes, ROW_STREAM_SMALL_OUTPUT);
}

int row_stream_run(const RowStream& stream, const std::function<int(RowBand&)>& read,
                   const std::function<void(RowBand&)>& fill, const std::function<int(const RowBand&)>& write)
{
    if (stream.height <= 0) return 1;
    const std::int32_t band_rows = stream_band_rows(stream);
    const std::int32_t bands = row_stream_band_count(stream);
    const int threads = std::min<std::int32_t>(std::max(stream.threads, 1), bands);
    if (threads == 1) return stream_run_alone(stream, band_rows, bands, read, fill, write);

    // Band k lives in slot k mod slots: the reader stays at most that many
    // bands ahead of the writer.
    const std::int32_t slot_count = 2 * threads;
    std::vector<Slot> slots(static_cast<std::size_t>(slot_count));
    for (Slot& slot : slots) {
        slot.pixels = PixelBuffer(static_cast<std::size_t>(band_rows) * stream.row_bytes);
        slot.input = PixelBuffer(static_cast<std::size_t>(band_rows) * stream.input_row_bytes);
    }
    Pipeline pipeline;
    std::vector<std::thread> workers;
    // A worker that cannot be started (no memory for its stack) leaves the
    // work to those that could; with none, the calling thread does it all.
    for (int t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(worker_run, std::ref(pipeline), stream.parallel_read && read ? &read : nullptr,
                                 std::cref(fill));
        } catch (const std::system_error&) {
            break;
        }
    }
    if (workers.empty()) return stream_run_alone(stream, band_rows, bands, read, fill, write);

    int ok = 1;
    std::int32_t next_read = 0;
    for (std::int32_t next_write = 0; ok && next_write < bands; ++next_write) {
        // Hand out every band that has a free slot.
        while (ok && next_read < bands && next_read < next_write + slot_count) {
            Slot& slot = slots[static_cast<std::size_t>(next_read % slot_count)];
            slot.band = band_make(stream, band_rows, next_read, slot);
            if (read && !stream.parallel_read && !read(slot.band)) {
                ok = 0;
                break;
            }
            {
                std::lock_guard<std::mutex> hold(pipeline.lock);
                slot.state = SLOT_QUEUED;
                pipeline.queue.push_back(&slot);
            }
            pipeline.queued.notify_one();
            ++next_read;
        }
        if (!ok) break;
        Slot& slot = slots[static_cast<std::size_t>(next_write % slot_count)];
        {
            std::unique_lock<std::mutex> hold(pipeline.lock);
            pipeline.done.wait(hold, [&] { return slot.state == SLOT_DONE; });
            slot.state = SLOT_FREE;
        }
        ok = slot.read_ok && write(slot.band);
    }
    {
        std::lock_guard<std::mutex> hold(pipeline.lock);
        pipeline.stopping = true;
        pipeline.queue.clear();
    }
    pipeline.queued.notify_all();
    for (std::thread& worker : workers) worker.join();
    return ok;
}
