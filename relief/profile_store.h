// profile_store.h -- the points of a DEM's profiles stored into the raster.
//
// A profile is a column of the raster, and storing it point by point touches
// one memory page per row.  In a raster of up to DIRECT_STORE_LIMIT bytes
// those pages stay within the processor's address cache and the points are
// stored as they are read; in a larger one the batch keeps a group of
// profiles and stores them row by row instead, each row's points side by
// side.  Within a row the profiles are stored in file order, so where two of
// them share a cell the later one wins either way.
//
//   batch_setup(batch, raster)                    the way of storing for raster
//   batch_profile_begin(batch, raster, column, row) a profile starts there
//   point_keep(batch, value)                      its next point, one row up
//   points_keep(batch, values, count)             its next points
//   batch_profile_end(batch, raster)              it ends; a full batch is stored
//   batch_store(batch, raster)                    the batch goes into the raster
//   batch_store_thread_start(batch, raster)       full batches are stored on a
//                                                 thread of their own, one at a
//                                                 time and in turn, while the
//                                                 next one fills; a failure
//                                                 of the thread is thrown
//                                                 again on the reading thread
#ifndef RELIEF_PROFILE_STORE_H
#define RELIEF_PROFILE_STORE_H

#include "raster.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Largest raster, in bytes, whose profiles are stored point by point as
// they are read; larger rasters, and every raster with a store thread, store
// them in batches, row by row.
constexpr std::size_t DIRECT_STORE_LIMIT = 8 << 20;
// Profiles and values a batch holds before it is stored.
constexpr std::size_t BATCH_PROFILES = 256;
constexpr std::size_t BATCH_VALUES = 1 << 20;
// Rows of a band of the raster that a batch is stored in at a time.
constexpr std::int64_t BATCH_BAND_ROWS = 64;

// Profiles read but not yet stored.
struct ProfileBatch {
    struct Staged {
        unsigned char* column;   // pixel (column, 0) of the raster
        std::int64_t first_row;  // row of the profile's first point
        std::size_t start;       // its first value in values
        std::size_t count;       // its number of values
    };
    std::vector<std::int32_t> values;  // elevations as they are stored
    std::vector<Staged> profiles;
    bool direct = false;               // points are stored as they are read
    bool staging = false;              // the current profile's points are kept
    // The next point's pixel when stored as read, and its rows left.
    unsigned char* pixel = nullptr;
    std::int64_t row = 0;
    std::int64_t height = 0;
    std::size_t stride = 0;
    // With a store thread: the batch handed over to it, and whether it is
    // still being stored.
    std::thread storer;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::int32_t> stored_values;
    std::vector<Staged> stored_profiles;
    bool storing = false;
    bool stopping = false;
    std::exception_ptr failure;  // what ended the store thread

    ProfileBatch() = default;
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;
    // Stops and joins the store thread, on every way out.
    ~ProfileBatch();
};

void batch_setup(ProfileBatch& batch, const RasterImage& raster);
void batch_profile_begin(ProfileBatch& batch, RasterImage& raster, std::int32_t column,
                         std::int64_t row);
void batch_profile_end(ProfileBatch& batch, RasterImage& raster);
void batch_store(ProfileBatch& batch, RasterImage& raster);
void batch_store_thread_start(ProfileBatch& batch, RasterImage& raster);

// Stores or keeps the next point of the current profile, which must be
// staging; a row outside the raster is left out.
inline void point_keep(ProfileBatch& batch, std::int32_t value)
{
    if (!batch.direct) {
        batch.values.push_back(value);
        return;
    }
    if (batch.row >= 0 && batch.row < batch.height) {
        elevation_encode(batch.pixel + static_cast<std::size_t>(batch.row) * batch.stride, value);
    }
    ++batch.row;
}

// point_keep for each of count values, when the current profile is staging.
inline void points_keep(ProfileBatch& batch, const std::int32_t* values, std::size_t count)
{
    if (!batch.staging) return;
    if (!batch.direct) {
        batch.values.insert(batch.values.end(), values, values + count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) point_keep(batch, values[i]);
}

#endif
