// dem_scan.h -- the elevation numbers of a DEM scanned ahead on worker
// threads, chunk by chunk, for the one thread that follows the profiles.
//
// Where a number of dem_read_number starts is decided by its own character
// and the one before it: a "-" always starts one; a digit or "." starts one
// unless the character before it is a digit, "." or "-" (then it goes on the
// number before).  So the numbers of any stretch of the file are found
// without reading what comes before it, and the numbers dem_read_number
// reads from a position that is not inside a number are exactly these.
//
// The file is cut into chunks of the window's chunk_bytes.  The workers take
// them in file order into a ring of slots, each reading its chunk at the
// chunk's place in the file (positioned reads, so the workers read at once),
// and scan its numbers into a table: the value each stores, where it ends,
// and how many positive ones come before it.  The thread that follows the
// profiles takes the chunks in order and releases them as it passes them.
// The ring holds a window of chunks, from the first one not released on, as
// many as it has slots; only a chunk inside the window is waited for.  The
// bytes of a chunk outside it are read from the file directly, and its
// numbers are left to the stream, so that the reader never waits for a chunk
// the workers cannot reach.
//
//   dem_file_bytes(path)              the size of a DEM, -1 when unknown
//   scan_threads(file_bytes)          the workers for a DEM of that size
//   chunk_scan(chunk)                 the numbers that start in one chunk
//   chunk_byte_before(chunk, at), chunk_byte_at(chunk, at)
//                                     the bytes around a position of a chunk
//   dem_scan_start(scan, path, threads[, window])
//                                     opens the DEM and starts the workers
//   dem_scan_holds(scan, index)       chunk index lies in the window
//   dem_scan_chunk(scan, index)       chunk index of the window once scanned;
//                                     nullptr past the end
//   dem_scan_release_before(scan, index)  chunks before index are passed
//   dem_scan_copy(scan, kept, offset, into, room)  the file's bytes, as a stream source
//   dem_scan_stop(scan)               stops and joins the workers (also when
//                                     the scan goes out of scope)
//
// A worker that fails (no memory for its chunk) ends; the failure is thrown
// again on the reading thread when it asks for a chunk.
#ifndef RELIEF_DEM_SCAN_H
#define RELIEF_DEM_SCAN_H

#include "dem_stream.h"
#include "platform.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// DEMs smaller than this are read on the calling thread alone.
constexpr std::int64_t SCAN_SMALL_DEM = 2 * 1024 * 1024;

// The sizes of the scan: relief's are the defaults; the tests make them
// small, so that small files cross many chunks and leave the window.
struct ScanWindow {
    // Bytes of the file a chunk holds as its own.
    std::size_t chunk_bytes = 65536;
    // Bytes of the next chunk a chunk holds too, so that a number that starts
    // near its end is scanned whole; a longer number ends the chunk's table.
    std::size_t overlap_bytes = 4096;
    // Slots of the ring per worker (at least four slots in all).
    int slots_per_thread = 2;
};

// One chunk of the file and its numbers.
struct ScanChunk {
    std::int64_t index = -1;    // the chunk held, -1 for none
    bool scanned = false;       // its table is complete
    bool filling = false;       // a worker is reading or scanning it
    std::int64_t offset = 0;    // file offset of its first byte
    std::size_t length = 0;     // its own bytes: numbers that start in them are its
    std::size_t held = 0;       // bytes held from offset on: its own, then the next chunk's first
    bool file_end = false;      // the file ends at offset + held
    // The byte before offset (a blank for the first chunk), the held bytes,
    // a zero byte and room for an eight-byte load.
    std::vector<char> bytes;
    // The table, of count numbers (the arrays grow as needed and keep their size).
    std::size_t count = 0;
    std::vector<std::int32_t> values;      // each number as it is stored
    std::vector<std::uint32_t> ends;       // where each ends (its next character), from offset
    std::vector<std::uint32_t> positives;  // positive numbers before each; one entry more
    std::size_t complete = 0;   // numbers that start before offset + complete are in the table
};

// The byte of the file just before offset + at, and the one at it (at <= held).
inline char chunk_byte_before(const ScanChunk& chunk, std::size_t at)
{
    return chunk.bytes[at];
}
inline char chunk_byte_at(const ScanChunk& chunk, std::size_t at)
{
    return chunk.bytes[at + 1];
}

// The workers, the ring of chunks and what they share.
struct DemScan {
    ScanWindow window;
    FilePtr file{nullptr, std::fclose};
    std::vector<ScanChunk> slots;  // chunk k in slot k mod slots
    std::mutex lock;               // what follows, and each slot's index, scanned and filling
    std::condition_variable slot_freed;     // a worker waits for a free slot
    std::condition_variable chunk_scanned;  // the reader of the chunks waits for one
    int slot_waiters = 0;          // workers waiting for a free slot
    bool chunk_waiter = false;     // the reader of the chunks is waiting
    std::int64_t next_read = 0;    // the next chunk to read
    std::int64_t released = 0;     // chunks before it are passed; the window starts here
    std::int64_t chunk_count = -1; // known once a chunk has read the file's end
    bool stopping = false;
    std::exception_ptr failure;    // what ended a worker
    std::vector<std::thread> workers;

    DemScan() = default;
    DemScan(const DemScan&) = delete;
    DemScan& operator=(const DemScan&) = delete;
    ~DemScan();
};

std::int64_t dem_file_bytes(const char* path);
int scan_threads(std::int64_t file_bytes);
void chunk_scan(ScanChunk& chunk);
int dem_scan_start(DemScan& scan, const char* path, int threads, const ScanWindow& window = ScanWindow{});
bool dem_scan_holds(const DemScan& scan, std::int64_t index);
const ScanChunk* dem_scan_chunk(DemScan& scan, std::int64_t index);
void dem_scan_release_before(DemScan& scan, std::int64_t index);
std::size_t dem_scan_copy(DemScan& scan, std::int64_t kept, std::int64_t offset, char* into,
                          std::size_t room);
void dem_scan_stop(DemScan& scan);

#endif
