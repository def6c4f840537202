// profile_store.cpp -- the points of a DEM's profiles stored into the raster,
// as read or in batches of profiles stored row by row.
#include "profile_store.h"

#include <algorithm>

void batch_setup(ProfileBatch& batch, const RasterImage& raster)
{
    batch.direct = raster.pixels.size() <= DIRECT_STORE_LIMIT;
    batch.height = raster.header.height;
    batch.stride = static_cast<std::size_t>(raster.row_stride);
    if (!batch.direct) batch.values.reserve(BATCH_VALUES);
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

// Stores the batch's profiles into the raster, leaving out rows outside the
// raster.  The rows go in bands of BATCH_BAND_ROWS; within a band each
// profile in file order stores its rows, so the pages of a band are shared
// by all the profiles.
void batch_store(ProfileBatch& batch, RasterImage& raster)
{
    std::int64_t low = raster.header.height;
    std::int64_t high = 0;
    for (const ProfileBatch::Staged& staged : batch.profiles) {
        low = std::min(low, std::max<std::int64_t>(staged.first_row, 0));
        high = std::max(high, std::min<std::int64_t>(
                                  staged.first_row + static_cast<std::int64_t>(staged.count),
                                  raster.header.height));
    }
    const std::size_t stride = static_cast<std::size_t>(raster.row_stride);
    for (std::int64_t band = low; band < high; band += BATCH_BAND_ROWS) {
        const std::int64_t band_end = std::min(band + BATCH_BAND_ROWS, high);
        for (const ProfileBatch::Staged& staged : batch.profiles) {
            const std::int64_t first = std::max(band, staged.first_row);
            const std::int64_t last =
                std::min(band_end, staged.first_row + static_cast<std::int64_t>(staged.count));
            if (first >= last) continue;
            const std::int32_t* value =
                batch.values.data() + staged.start + (first - staged.first_row);
            unsigned char* pixel = staged.column + static_cast<std::size_t>(first) * stride;
            for (std::int64_t row = first; row < last; ++row, ++value, pixel += stride) {
                elevation_encode(pixel, *value);
            }
        }
    }
    batch.values.clear();
    batch.profiles.clear();
}

// Ends the current profile; the batch is stored once it is full.
void batch_profile_end(ProfileBatch& batch, RasterImage& raster)
{
    if (batch.staging && !batch.direct) {
        batch.profiles.back().count = batch.values.size() - batch.profiles.back().start;
    }
    batch.staging = false;
    if (batch.profiles.size() >= BATCH_PROFILES || batch.values.size() >= BATCH_VALUES) {
        batch_store(batch, raster);
    }
}
