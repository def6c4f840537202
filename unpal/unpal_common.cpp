// unpal_common.cpp -- what both builds of unpal share: the rules of the GIF
// format (the row order of an interlaced image, the colour of an index) and
// the raster writer.
#include "unpal.h"

#include "platform.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace {

// The four passes of an interlaced image: first row and row step.
constexpr std::int32_t INTERLACE_PASSES = 4;
constexpr std::int32_t INTERLACE_START[INTERLACE_PASSES] = {0, 4, 2, 1};
constexpr std::int32_t INTERLACE_STEP[INTERLACE_PASSES] = {8, 8, 4, 2};

}  // namespace

std::int32_t interlaced_row(std::int32_t arrival, std::int32_t height)
{
    for (int pass = 0; pass < INTERLACE_PASSES; ++pass) {
        std::int32_t start = INTERLACE_START[pass];
        std::int32_t step = INTERLACE_STEP[pass];
        std::int32_t rows = start < height ? (height - start + step - 1) / step : 0;
        if (arrival < rows) return start + arrival * step;
        arrival -= rows;
    }
    return height - 1;
}

void pixel_from_index(const GifColor* colors, int color_count, int index, unsigned char out[TGA_BYTES_PER_PIXEL])
{
    if (index < 0 || index >= color_count) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    out[0] = colors[index].blue;
    out[1] = colors[index].green;
    out[2] = colors[index].red;
}

namespace {

// The colour indices a band aims at: the rows of a band are decoded, then
// expanded and written together.
constexpr std::size_t BAND_INDEX_BYTES = 256 * 1024;
// Colours are stored four bytes at a time, the fourth overwritten by the
// next pixel: one byte of room after a row.
constexpr std::size_t EXPAND_SLACK = 1;

// The buffers of one conversion.
struct RowWriter {
    const UnpalImage* image = nullptr;
    std::size_t row_bytes = 0;              // width * 3
    std::uint32_t colors[256] = {};         // blue, green, red of each index, low byte first
    std::vector<unsigned char> indices;     // a band of arriving rows, or the whole image
    std::vector<unsigned char> pixels;      // the band's rows as written
};

void colors_make(RowWriter& writer)
{
    const UnpalImage& image = *writer.image;
    const int count = static_cast<int>(image.colors.size());
    for (int index = 0; index < 256; ++index) {
        unsigned char pixel[TGA_BYTES_PER_PIXEL];
        pixel_from_index(image.colors.data(), count, index, pixel);
        writer.colors[index] = pixel[0] | (pixel[1] << 8) | (static_cast<std::uint32_t>(pixel[2]) << 16);
    }
}

// One row of indices as TGA pixels (pixel_from_index of each).
void row_expand(const RowWriter& writer, const unsigned char* indices, unsigned char* pixels)
{
    const std::int32_t width = writer.image->width;
    for (std::int32_t x = 0; x < width; ++x) {
        std::memcpy(pixels + static_cast<std::size_t>(x) * TGA_BYTES_PER_PIXEL, &writer.colors[indices[x]], 4);
    }
}

std::int64_t stored_row_offset(const RowWriter& writer, std::int32_t image_row)
{
    const std::int32_t stored_row = writer.image->height - 1 - image_row;
    return TGA_HEADER_SIZE + static_cast<std::int64_t>(stored_row) * static_cast<std::int64_t>(writer.row_bytes);
}

int write_at(std::FILE* file, std::int64_t offset, const unsigned char* bytes, std::size_t size)
{
    return file_seek(file, offset) && std::fwrite(bytes, 1, size, file) == size;
}

// Expands a band of arriving rows (from arrival row first) and writes each
// row at its place.  The rows of a plain image arrive top first, so a band
// is one stretch of the file, its rows in reverse; an interlaced image's
// rows are written one by one.
int band_write(RowWriter& writer, std::FILE* file, const unsigned char* indices, std::int32_t first,
               std::int32_t rows)
{
    const UnpalImage& image = *writer.image;
    const std::size_t width = static_cast<std::size_t>(image.width);
    // In the order of the rows in memory: each row's last store runs a byte
    // into the next row, which is then written over.
    for (std::int32_t slot = 0; slot < rows; ++slot) {
        const std::int32_t r = image.interlaced ? slot : rows - 1 - slot;
        row_expand(writer, indices + static_cast<std::size_t>(r) * width,
                   writer.pixels.data() + static_cast<std::size_t>(slot) * writer.row_bytes);
    }
    if (!image.interlaced) {
        return write_at(file, stored_row_offset(writer, first + rows - 1), writer.pixels.data(),
                        static_cast<std::size_t>(rows) * writer.row_bytes);
    }
    for (std::int32_t r = 0; r < rows; ++r) {
        if (!write_at(file, stored_row_offset(writer, interlaced_row(first + r, image.height)),
                      writer.pixels.data() + static_cast<std::size_t>(r) * writer.row_bytes, writer.row_bytes)) {
            return 0;
        }
    }
    return 1;
}

// The bands of the image and the two slots they are decoded into in turn.
struct BandPipeline {
    std::int32_t band_rows = 0;
    std::int32_t bands = 0;
    std::vector<unsigned char> slots[2];
    std::mutex lock;
    std::condition_variable changed;
    std::int32_t decoded = 0;  // bands decoded
    std::int32_t written = 0;  // bands written
    bool read_failed = false;
    bool stopping = false;     // the writer gave up
};

std::int32_t band_first(const BandPipeline& pipeline, std::int32_t band)
{
    return band * pipeline.band_rows;
}

std::int32_t band_rows_of(const BandPipeline& pipeline, const UnpalImage& image, std::int32_t band)
{
    return std::min(pipeline.band_rows, image.height - band_first(pipeline, band));
}

// The decoding thread: each band into the slot the writer has done with.
void bands_decode(BandPipeline& pipeline, const UnpalImage& image, const IndexRead& read)
{
    const std::size_t width = static_cast<std::size_t>(image.width);
    for (std::int32_t band = 0; band < pipeline.bands; ++band) {
        {
            std::unique_lock<std::mutex> hold(pipeline.lock);
            pipeline.changed.wait(hold, [&] { return pipeline.stopping || band - pipeline.written < 2; });
            if (pipeline.stopping) return;
        }
        const std::size_t count = static_cast<std::size_t>(band_rows_of(pipeline, image, band)) * width;
        const int ok = read(pipeline.slots[band % 2].data(), count);
        {
            std::lock_guard<std::mutex> hold(pipeline.lock);
            if (ok) pipeline.decoded = band + 1;
            else pipeline.read_failed = true;
        }
        pipeline.changed.notify_all();
        if (!ok) return;
    }
}

// Decodes band by band and writes each band at its place.  A thread of its
// own decodes the next band while this one writes the last (when no thread
// can be started, this one does both in turn); the bytes are the same.
int rows_write_in_place(RowWriter& writer, std::FILE* file, const IndexRead& read, int& read_failed)
{
    const UnpalImage& image = *writer.image;
    const std::size_t width = static_cast<std::size_t>(image.width);
    BandPipeline pipeline;
    pipeline.band_rows = static_cast<std::int32_t>(writer.indices.size() / width);
    pipeline.bands = (image.height - 1) / pipeline.band_rows + 1;
    if (!raster_write_header(raster_make_header(image.width, image.height), file)) return 0;

    std::thread decoder;
    try {
        pipeline.slots[0].swap(writer.indices);
        pipeline.slots[1].resize(pipeline.slots[0].size());
        decoder = std::thread(bands_decode, std::ref(pipeline), std::cref(image), std::cref(read));
    } catch (const std::exception&) {
        // One thread, one slot.
        pipeline.slots[1].clear();
        for (std::int32_t band = 0; band < pipeline.bands; ++band) {
            const std::int32_t rows = band_rows_of(pipeline, image, band);
            if (!read(pipeline.slots[0].data(), static_cast<std::size_t>(rows) * width)) {
                read_failed = 1;
                return 0;
            }
            if (!band_write(writer, file, pipeline.slots[0].data(), band_first(pipeline, band), rows)) return 0;
        }
        return 1;
    }

    int ok = 1;
    for (std::int32_t band = 0; ok && band < pipeline.bands; ++band) {
        {
            std::unique_lock<std::mutex> hold(pipeline.lock);
            pipeline.changed.wait(hold, [&] { return pipeline.read_failed || pipeline.decoded > band; });
            if (pipeline.decoded <= band) {
                read_failed = 1;
                ok = 0;
                break;
            }
        }
        ok = band_write(writer, file, pipeline.slots[band % 2].data(), band_first(pipeline, band),
                        band_rows_of(pipeline, image, band));
        {
            std::lock_guard<std::mutex> hold(pipeline.lock);
            pipeline.written = band + 1;
            if (!ok) pipeline.stopping = true;
        }
        pipeline.changed.notify_all();
    }
    decoder.join();
    return ok;
}

// For an output read in order only: every index first, then the rows
// bottom first.  Nothing is written before the image is decoded whole.
int rows_write_in_order(RowWriter& writer, std::FILE* file, const IndexRead& read, const ImageFinish& finish,
                        int& read_failed)
{
    const UnpalImage& image = *writer.image;
    const std::size_t width = static_cast<std::size_t>(image.width);
    if (!read(writer.indices.data(), writer.indices.size()) || !finish()) {
        read_failed = 1;
        return 0;
    }
    std::vector<std::int32_t> arrival(static_cast<std::size_t>(image.height));
    for (std::int32_t a = 0; a < image.height; ++a) {
        arrival[static_cast<std::size_t>(image.interlaced ? interlaced_row(a, image.height) : a)] = a;
    }
    int ok = raster_write_header(raster_make_header(image.width, image.height), file);
    for (std::int32_t stored = 0; ok && stored < image.height; ++stored) {
        const std::int32_t a = arrival[static_cast<std::size_t>(image.height - 1 - stored)];
        row_expand(writer, writer.indices.data() + static_cast<std::size_t>(a) * width, writer.pixels.data());
        ok = std::fwrite(writer.pixels.data(), 1, writer.row_bytes, file) == writer.row_bytes;
    }
    return ok;
}

}  // namespace

int image_size_check(const UnpalImage& image)
{
    if (raster_size_allowed(image.width, image.height)) return 1;
    std::fprintf(stderr, RASTER_SIZE_MESSAGE, static_cast<long long>(image.width),
                 static_cast<long long>(image.height), static_cast<unsigned long long>(raster_pixel_limit()));
    return 0;
}

UnpalExit raster_stream_write(const UnpalImage& image, const char* output_path, const IndexRead& read,
                              const ImageFinish& finish)
{
    FilePtr file(nullptr, std::fclose);
    if (!output_open(output_path, "wb", file)) return UNPAL_CANNOT_OPEN_OUTPUT;
    // A regular file (and a device) can be sought in; a pipe cannot.
    const bool in_place = file_seek(file.get(), 0) != 0;

    RowWriter writer;
    writer.image = &image;
    writer.row_bytes = static_cast<std::size_t>(image.width) * TGA_BYTES_PER_PIXEL;
    colors_make(writer);
    const std::size_t width = static_cast<std::size_t>(image.width);
    const std::size_t band_rows = std::max<std::size_t>(1, BAND_INDEX_BYTES / width);
    const std::size_t rows = in_place ? std::min(band_rows, static_cast<std::size_t>(image.height))
                                      : static_cast<std::size_t>(image.height);
    try {
        writer.indices.resize(rows * width);
        writer.pixels.resize((in_place ? rows : 1) * writer.row_bytes + EXPAND_SLACK);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Not enough memory for the %d x %d image of \"%s\".\n", static_cast<int>(image.width),
                     static_cast<int>(image.height), image.input_path);
        return UNPAL_NO_MEMORY;
    }

    int read_failed = 0;
    int written = in_place ? rows_write_in_place(writer, file.get(), read, read_failed)
                           : rows_write_in_order(writer, file.get(), read, finish, read_failed);
    if (written && in_place && !finish()) read_failed = 1;
    if (read_failed) return UNPAL_BROKEN_IMAGE;
    if (!output_close(output_path, file, written)) return UNPAL_CANNOT_WRITE_OUTPUT;
    return UNPAL_OK;
}
