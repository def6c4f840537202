// profile_store.cpp -- the points of a DEM's profiles stored into the raster,
// as read or in batches of profiles stored row by row.
#include "profile_store.h"

#include <algorithm>
#include <system_error>

namespace {

// The values a batch makes room for at once: a full batch, or the raster's
// cells where they are fewer (more still fit; they are just not expected).
std::size_t batch_room(const RasterImage& raster)
{
    const std::size_t cells = static_cast<std::size_t>(raster.header.width) * raster.header.height;
    return std::min(BATCH_VALUES, cells);
}

}  // namespace

void batch_setup(ProfileBatch& batch, const RasterImage& raster)
{
    batch.direct = raster.pixels.size() <= DIRECT_STORE_LIMIT;
    batch.height = raster.header.height;
    batch.stride = static_cast<std::size_t>(raster.row_stride);
    if (!batch.direct) batch.values.reserve(batch_room(raster));
}

// Starts a profile whose first point is at column, row; a column outside
// the raster, or a raster without rows (and so without pixels), keeps none
// of its values.
void batch_profile_begin(ProfileBatch& batch, RasterImage& raster, std::int32_t column,
                         std::int64_t row)
{
    batch.staging = column >= 0 && column < raster.header.width && raster.header.height > 0;
    if (!batch.staging) return;
    unsigned char* pixels =
        raster.pixels.data() + static_cast<std::size_t>(TGA_BYTES_PER_PIXEL) * column;
    if (batch.direct) {
        batch.pixel = pixels;
        batch.row = row;
        return;
    }
    batch.profiles.push_back({pixels, row, batch.values.size(), 0});
}

namespace {

// Stores staged profiles into the raster, leaving out rows outside the
// raster.  The rows go in bands of BATCH_BAND_ROWS; within a band each
// profile in file order stores its rows, so the pages of a band are shared
// by all the profiles.
void profiles_store(const std::vector<std::int32_t>& values,
                    const std::vector<ProfileBatch::Staged>& profiles, RasterImage& raster)
{
    std::int64_t low = raster.header.height;
    std::int64_t high = 0;
    for (const ProfileBatch::Staged& staged : profiles) {
        low = std::min(low, std::max<std::int64_t>(staged.first_row, 0));
        high = std::max(high, std::min<std::int64_t>(
                                  staged.first_row + static_cast<std::int64_t>(staged.count),
                                  raster.header.height));
    }
    const std::size_t stride = static_cast<std::size_t>(raster.row_stride);
    for (std::int64_t band = low; band < high; band += BATCH_BAND_ROWS) {
        const std::int64_t band_end = std::min(band + BATCH_BAND_ROWS, high);
        for (const ProfileBatch::Staged& staged : profiles) {
            const std::int64_t first = std::max(band, staged.first_row);
            const std::int64_t last =
                std::min(band_end, staged.first_row + static_cast<std::int64_t>(staged.count));
            if (first >= last) continue;
            const std::int32_t* value = values.data() + staged.start + (first - staged.first_row);
            unsigned char* pixel = staged.column + static_cast<std::size_t>(first) * stride;
            for (std::int64_t row = first; row < last; ++row, ++value, pixel += stride) {
                elevation_encode(pixel, *value);
            }
        }
    }
}

// The store thread: stores each batch handed over, until it is stopped.
// What ends it otherwise is kept for the reading thread.
void storer_run(ProfileBatch& batch, RasterImage& raster)
{
    std::unique_lock<std::mutex> hold(batch.lock);
    try {
        for (;;) {
            batch.changed.wait(hold, [&] { return batch.storing || batch.stopping; });
            if (!batch.storing) return;
            hold.unlock();
            profiles_store(batch.stored_values, batch.stored_profiles, raster);
            batch.stored_values.clear();
            batch.stored_profiles.clear();
            hold.lock();
            batch.storing = false;
            batch.changed.notify_all();
        }
    } catch (...) {
        if (!hold.owns_lock()) hold.lock();
        batch.failure = std::current_exception();
        batch.storing = false;
        batch.changed.notify_all();
    }
}

// Waits until the store thread has stored what it was handed; its failure
// is thrown here.
void storer_wait(ProfileBatch& batch)
{
    std::unique_lock<std::mutex> hold(batch.lock);
    batch.changed.wait(hold, [&] { return !batch.storing; });
    if (batch.failure) std::rethrow_exception(batch.failure);
}

// Stops the store thread and joins it.
void storer_stop(ProfileBatch& batch)
{
    if (!batch.storer.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(batch.lock);
        batch.stopping = true;
    }
    batch.changed.notify_all();
    batch.storer.join();
}

}  // namespace

// Starts the store thread; from then on the points are stored in batches,
// row by row, whatever the raster's size (the thread takes the stores off
// the reading thread).  Without it (when it cannot start) the batch stays
// as it was set up.
void batch_store_thread_start(ProfileBatch& batch, RasterImage& raster)
{
    try {
        batch.storer = std::thread(storer_run, std::ref(batch), std::ref(raster));
    } catch (const std::system_error&) {
        return;
    }
    batch.direct = false;
    batch.values.reserve(batch_room(raster));
    batch.stored_values.reserve(batch_room(raster));
}

// Stores the batch's profiles into the raster; with a store thread, after
// what it was handed, and then the thread ends.
void batch_store(ProfileBatch& batch, RasterImage& raster)
{
    if (batch.storer.joinable()) {
        storer_wait(batch);
        storer_stop(batch);
    }
    profiles_store(batch.values, batch.profiles, raster);
    batch.values.clear();
    batch.profiles.clear();
}

namespace {

// A full batch: handed over to the store thread once it has stored the one
// before, else stored here.
void batch_full_store(ProfileBatch& batch, RasterImage& raster)
{
    if (!batch.storer.joinable()) {
        batch_store(batch, raster);
        return;
    }
    storer_wait(batch);
    {
        std::lock_guard<std::mutex> hold(batch.lock);
        batch.values.swap(batch.stored_values);
        batch.profiles.swap(batch.stored_profiles);
        batch.storing = true;
    }
    batch.changed.notify_all();
}

}  // namespace

ProfileBatch::~ProfileBatch()
{
    storer_stop(*this);
}

// Ends the current profile; the batch is stored once it is full.
void batch_profile_end(ProfileBatch& batch, RasterImage& raster)
{
    if (batch.staging && !batch.direct) {
        batch.profiles.back().count = batch.values.size() - batch.profiles.back().start;
    }
    batch.staging = false;
    if (batch.profiles.size() >= BATCH_PROFILES || batch.values.size() >= BATCH_VALUES) {
        batch_full_store(batch, raster);
    }
}
