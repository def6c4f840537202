// dem_scan.cpp -- the numbers of a DEM's chunks scanned on worker threads.
//
// A worker takes the next chunk, reads and scans it with no lock held and
// marks it scanned.  A chunk goes into its slot only once the chunk that
// held the slot before has been released and no worker fills the slot any
// more.
#include "dem_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

// Reads chunk index into chunk at its place in the file: the byte before it
// (a blank for the first chunk), its own bytes and the next chunk's first
// ones.  A read that stops short is the file's end; a chunk whose own bytes
// reach it is the last (with none, the chunk before is, unless it is the
// first), and the chunks are counted.  Chunks may be read in any order, so
// the count kept is the smallest any of them gives.
void chunk_read(DemScan& scan, ScanChunk& chunk, std::int64_t index)
{
    const std::size_t chunk_bytes = scan.window.chunk_bytes;
    chunk.offset = index * static_cast<std::int64_t>(chunk_bytes);
    const std::size_t wanted = chunk_bytes + scan.window.overlap_bytes;
    std::size_t got = 0;
    if (index == 0) {
        chunk.bytes[0] = ' ';
        got = file_read_up_to(scan.file.get(), 0, chunk.bytes.data() + 1, wanted);
    } else {
        const std::size_t with_before =
            file_read_up_to(scan.file.get(), chunk.offset - 1, chunk.bytes.data(), 1 + wanted);
        if (with_before == 0) chunk.bytes[0] = ' ';
        got = with_before > 0 ? with_before - 1 : 0;
    }
    chunk.held = got;
    chunk.length = std::min(chunk.held, chunk_bytes);
    chunk.file_end = got < wanted;
    std::memset(chunk.bytes.data() + 1 + chunk.held, 0, BLOCK_TAIL);
    if (chunk.file_end && chunk.held <= chunk_bytes) {
        const std::int64_t count = chunk.held > 0 || index == 0 ? index + 1 : index;
        std::lock_guard<std::mutex> hold(scan.lock);
        if (scan.chunk_count < 0 || count < scan.chunk_count) scan.chunk_count = count;
        // Whoever waits for a chunk past the end may stop waiting.
        scan.slot_freed.notify_all();
        scan.chunk_scanned.notify_all();
    }
}

// Makes room in a chunk's table for twice the numbers (to start with, one
// for every six bytes, as numbers in fields of six characters need); what
// it holds is kept.
void table_grow(ScanChunk& chunk)
{
    const std::size_t room = std::max(chunk.length / 6 + 1, 2 * chunk.values.size());
    chunk.values.resize(room);
    chunk.ends.resize(room);
    chunk.positives.resize(room + 1);
}

// The slot of chunk index.
ScanChunk& slot_of(DemScan& scan, std::int64_t index)
{
    return scan.slots[static_cast<std::size_t>(index % static_cast<std::int64_t>(scan.slots.size()))];
}

// Reads and scans chunk index into its slot, with no lock held.
void chunk_fill(DemScan& scan, ScanChunk& chunk, std::int64_t index)
{
    if (chunk.bytes.empty()) {
        chunk.bytes.resize(1 + scan.window.chunk_bytes + scan.window.overlap_bytes + BLOCK_TAIL);
    }
    chunk_read(scan, chunk, index);
    chunk_scan(chunk);
}

// True when a worker has something to do: take the next chunk (it lies in
// the window and no worker still fills its slot), or end.  Whoever makes it
// true wakes one waiting worker, and a worker that takes a chunk wakes the
// next while it stays true, so no worker waits while there is work and no
// more workers wake than can take it.
bool worker_may_go(DemScan& scan)
{
    const auto slot_count = static_cast<std::int64_t>(scan.slots.size());
    return scan.stopping || scan.failure || (scan.chunk_count >= 0 && scan.next_read >= scan.chunk_count) ||
           (scan.next_read < scan.released + slot_count && !slot_of(scan, scan.next_read).filling);
}

// Wakes a waiting worker when one may go.
void worker_wake(DemScan& scan)
{
    if (scan.slot_waiters > 0 && worker_may_go(scan)) scan.slot_freed.notify_one();
}

// Takes chunks, reads and scans them until the file has ended, the scan
// stops or a worker has failed.  A failure (no memory for a chunk) is kept
// for the reading thread, which is woken to throw it.
void worker_run(DemScan& scan)
{
    std::unique_lock<std::mutex> hold(scan.lock);
    for (;;) {
        ++scan.slot_waiters;
        scan.slot_freed.wait(hold, [&] { return worker_may_go(scan); });
        --scan.slot_waiters;
        if (scan.stopping || scan.failure || (scan.chunk_count >= 0 && scan.next_read >= scan.chunk_count)) {
            return;
        }
        const std::int64_t index = scan.next_read++;
        ScanChunk& chunk = slot_of(scan, index);
        chunk.index = index;
        chunk.scanned = false;
        chunk.filling = true;
        worker_wake(scan);
        hold.unlock();
        std::exception_ptr failure;
        try {
            chunk_fill(scan, chunk, index);
        } catch (...) {
            failure = std::current_exception();
        }
        hold.lock();
        chunk.filling = false;
        if (failure) {
            scan.failure = failure;
            scan.chunk_scanned.notify_all();
            scan.slot_freed.notify_all();
            return;
        }
        chunk.scanned = true;
        if (scan.chunk_waiter) scan.chunk_scanned.notify_one();
        worker_wake(scan);
    }
}

}  // namespace

// The size of the file at path, by the platform's rules for names; -1 when
// it does not open or tells no size.
std::int64_t dem_file_bytes(const char* path)
{
    FilePtr file = file_open(path, "rb");
    return file ? file_size(file.get()) : -1;
}

// The scan workers for a DEM of that size: the platform's thread count,
// 1 for a DEM under SCAN_SMALL_DEM.
int scan_threads(std::int64_t file_bytes)
{
    return thread_count(file_bytes, SCAN_SMALL_DEM);
}

// Fills the chunk's table with the numbers that start in its own bytes, as
// dem_read_number reads them.  A number that goes on from the chunk before
// is that chunk's.  A number that runs past the held bytes, or is longer
// than DEM_TOKEN_LIMIT, ends the table: complete says where.
void chunk_scan(ScanChunk& chunk)
{
    chunk.complete = chunk.length;
    const char* const base = chunk.bytes.data() + 1;
    const char* const own_end = base + chunk.length;
    const char* const end = base + chunk.held;
    const char* p = base;
    if (number_goes_on(base[-1], *p)) {
        while (text_is_digit(static_cast<unsigned char>(*p)) || *p == '.') ++p;
    }
    if (chunk.values.empty()) table_grow(chunk);
    std::int32_t* values = chunk.values.data();
    std::uint32_t* ends = chunk.ends.data();
    std::uint32_t* positives = chunk.positives.data();
    std::size_t count = 0;
    positives[0] = 0;
    for (;;) {
        if (count == chunk.values.size()) {
            table_grow(chunk);
            values = chunk.values.data();
            ends = chunk.ends.data();
            positives = chunk.positives.data();
        }
        const char* cursor = p;
        const char* start = nullptr;
        double value = 0.0;
        std::int64_t whole = 0;
        const ScanResult scan = dem_number_scan(cursor, end, chunk.file_end, value, whole, &start);
        if (scan == SCAN_ACROSS_BLOCKS) {
            // No number before the held bytes end, or one that runs past them.
            if (start && start < own_end) chunk.complete = static_cast<std::size_t>(start - base);
            break;
        }
        if (start >= own_end) break;
        const PointValue point = scan == SCAN_WHOLE ? point_from_whole(whole) : point_from_real(value);
        values[count] = point.stored;
        ends[count] = static_cast<std::uint32_t>(cursor - base);
        positives[count + 1] = positives[count] + (point.positive ? 1 : 0);
        ++count;
        p = cursor;
    }
    chunk.count = count;
}

// Opens path and starts threads workers on a ring of slots_per_thread as
// many slots (at least four); 0 when the file does not open or no worker
// starts.
int dem_scan_start(DemScan& scan, const char* path, int threads, const ScanWindow& window)
{
    scan.window = window;
    scan.file = file_open(path, "rb");
    if (!scan.file) return 0;
    // The workers give each slot its bytes when they first fill it.
    scan.slots.resize(static_cast<std::size_t>(std::max(4, window.slots_per_thread * threads)));
    for (int t = 0; t < threads; ++t) {
        try {
            scan.workers.emplace_back(worker_run, std::ref(scan));
        } catch (const std::system_error&) {
            break;
        }
    }
    if (scan.workers.empty()) return 0;
    return 1;
}

// Only the reading thread moves the window, so it may look at it unlocked.
bool dem_scan_holds(const DemScan& scan, std::int64_t index)
{
    return index >= scan.released && index < scan.released + static_cast<std::int64_t>(scan.slots.size());
}

// Waits until chunk index is scanned; nullptr when the file ends before it,
// and at once when it lies outside the window (see dem_scan_holds).  A
// worker's failure is thrown here.
const ScanChunk* dem_scan_chunk(DemScan& scan, std::int64_t index)
{
    if (!dem_scan_holds(scan, index)) return nullptr;
    ScanChunk& chunk = slot_of(scan, index);
    std::unique_lock<std::mutex> hold(scan.lock);
    scan.chunk_waiter = true;
    scan.chunk_scanned.wait(hold, [&] {
        return scan.failure || (chunk.index == index && chunk.scanned) ||
               (scan.chunk_count >= 0 && index >= scan.chunk_count);
    });
    scan.chunk_waiter = false;
    if (scan.failure) std::rethrow_exception(scan.failure);
    // A chunk read past the end before the end was known is no chunk.
    if (scan.chunk_count >= 0 && index >= scan.chunk_count) return nullptr;
    return &chunk;
}

// Moves the window on to chunk index.  Chunks before it that no worker has
// taken yet are never read.
void dem_scan_release_before(DemScan& scan, std::int64_t index)
{
    std::lock_guard<std::mutex> hold(scan.lock);
    if (index <= scan.released) return;
    scan.released = index;
    if (scan.next_read < index) scan.next_read = index;
    worker_wake(scan);
}

// Copies the file's bytes from offset on: room bytes, or fewer where the
// file ends.  The stream that asks holds the bytes from kept on, so the
// chunks before kept's are released first; the bytes of the window's chunks
// come out of them, and those beyond it straight from the file.
std::size_t dem_scan_copy(DemScan& scan, std::int64_t kept, std::int64_t offset, char* into,
                          std::size_t room)
{
    const auto chunk_bytes = static_cast<std::int64_t>(scan.window.chunk_bytes);
    dem_scan_release_before(scan, kept / chunk_bytes);
    std::size_t copied = 0;
    while (copied < room) {
        const std::int64_t index = offset / chunk_bytes;
        if (!dem_scan_holds(scan, index)) {
            return copied + file_read_up_to(scan.file.get(), offset, into + copied, room - copied);
        }
        const ScanChunk* chunk = dem_scan_chunk(scan, index);
        if (!chunk) break;
        const auto at = static_cast<std::size_t>(offset - chunk->offset);
        if (at >= chunk->length) break;
        const std::size_t count = std::min(room - copied, chunk->length - at);
        std::memcpy(into + copied, chunk->bytes.data() + 1 + at, count);
        copied += count;
        offset += static_cast<std::int64_t>(count);
    }
    return copied;
}

void dem_scan_stop(DemScan& scan)
{
    {
        std::lock_guard<std::mutex> hold(scan.lock);
        scan.stopping = true;
    }
    scan.slot_freed.notify_all();
    for (std::thread& worker : scan.workers) worker.join();
    scan.workers.clear();
}

DemScan::~DemScan()
{
    dem_scan_stop(*this);
}
