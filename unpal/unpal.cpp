// unpal.cpp -- the first image of a GIF file as a 24-bit TGA raster, through giflib.
#include "unpal.h"

#include "platform.h"

#include <gif_lib.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

void gif_close(GifFileType* gif)
{
    int error = 0;
    DGifCloseFile(gif, &error);
}
using GifPtr = std::unique_ptr<GifFileType, void (*)(GifFileType*)>;

// The state of one conversion, owned by the entry function.
struct UnpalState {
    const char* input_path = nullptr;
    const char* output_path = nullptr;
    FilePtr input{nullptr, std::fclose};
    GifPtr gif{nullptr, gif_close};
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool interlaced = false;
    std::vector<GifColor> colors;         // the table the first image uses
    std::vector<unsigned char> indices;   // its rows of colour indices, in the order they arrive
    bool out_of_memory = false;           // the indices did not fit
    RasterImage raster;
    FilePtr output{nullptr, std::fclose};
};

int gif_input_read(GifFileType* gif, GifByteType* bytes, int length)
{
    std::FILE* file = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fread(bytes, 1, static_cast<std::size_t>(length), file));
}

void usage_print()
{
    std::fprintf(stderr,
                 "Version 1.0\n"
                 "The GIF converter of the scenery tool chain.\n"
                 "It turns the photographs that SCENEJOB's batch jobs fetch into rasters.\n"
                 "\n"
                 "Usage: unpal input.gif output.tga\n"
                 "\n"
                 "   input.gif: the GIF file; its first image is converted\n"
                 "  output.tga: the 24-bit uncompressed TGA raster to write\n");
}

int input_open(UnpalState& state)
{
    state.input = file_open(state.input_path, "rb");
    if (!state.input) {
        std::fprintf(stderr, "Cannot open input file \"%s\".\n", state.input_path);
        return 0;
    }
    return 1;
}

// Reads the GIF signature and the logical screen.
int gif_header_read(UnpalState& state)
{
    int error = 0;
    state.gif.reset(DGifOpen(state.input.get(), gif_input_read, &error));
    if (!state.gif) {
        const char* reason = GifErrorString(error);
        std::fprintf(stderr, "\"%s\" is not a GIF file: %s.\n", state.input_path, reason ? reason : "unknown error");
        return 0;
    }
    return 1;
}

void gif_failure_print(const UnpalState& state, const char* what)
{
    const char* reason = GifErrorString(state.gif->Error);
    std::fprintf(stderr, "Cannot decode \"%s\": %s: %s.\n", state.input_path, what, reason ? reason : "unknown error");
}

// Passes over the extensions up to the first image's descriptor and reads it.
int first_image_find(UnpalState& state)
{
    GifFileType* gif = state.gif.get();
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            gif_failure_print(state, "before the first image");
            return 0;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                gif_failure_print(state, "in an extension");
                return 0;
            }
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    gif_failure_print(state, "in an extension");
                    return 0;
                }
            }
        }
    } while (record != IMAGE_DESC_RECORD_TYPE && record != TERMINATE_RECORD_TYPE);
    if (record == TERMINATE_RECORD_TYPE) {
        std::fprintf(stderr, "\"%s\" holds no image.\n", state.input_path);
        return 0;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        gif_failure_print(state, "in the image descriptor");
        return 0;
    }
    state.width = gif->Image.Width;
    state.height = gif->Image.Height;
    state.interlaced = gif->Image.Interlace;
    if (state.width <= 0 || state.height <= 0) {
        std::fprintf(stderr, "The first image of \"%s\" is empty.\n", state.input_path);
        return 0;
    }
    return 1;
}

// The image's local colour table, or else the global one.
int color_table_take(UnpalState& state)
{
    const ColorMapObject* table = state.gif->Image.ColorMap ? state.gif->Image.ColorMap : state.gif->SColorMap;
    if (!table || !table->Colors || table->ColorCount <= 0) {
        std::fprintf(stderr, "The first image of \"%s\" has no colour table.\n", state.input_path);
        return 0;
    }
    for (int i = 0; i < table->ColorCount; ++i) {
        const GifColorType& color = table->Colors[i];
        state.colors.push_back(GifColor{color.Red, color.Green, color.Blue});
    }
    return 1;
}

// Decodes the rows one by one; the index storage grows with the rows that
// really arrive, so a file that only claims a huge image fails early.
int image_decode(UnpalState& state)
{
    std::size_t row_size = static_cast<std::size_t>(state.width);
    for (std::int32_t row = 0; row < state.height; ++row) {
        try {
            state.indices.resize(state.indices.size() + row_size);
        } catch (const std::bad_alloc&) {
            state.out_of_memory = true;
            return 1;
        }
        GifByteType* line = state.indices.data() + state.indices.size() - row_size;
        if (DGifGetLine(state.gif.get(), line, state.width) == GIF_ERROR) {
            gif_failure_print(state, "in the image data");
            return 0;
        }
    }
    return 1;
}

// Lays the rows out bottom row first and turns indices into colours.
int raster_fill(UnpalState& state)
{
    if (state.out_of_memory || !raster_create(raster_make_header(state.width, state.height), state.raster)) {
        std::fprintf(stderr, "Not enough memory for the %d x %d image of \"%s\".\n", state.width, state.height,
                     state.input_path);
        return 0;
    }
    int color_count = static_cast<int>(state.colors.size());
    for (std::int32_t arrival = 0; arrival < state.height; ++arrival) {
        std::int32_t row = state.interlaced ? interlaced_row(arrival, state.height) : arrival;
        std::int32_t stored_row = state.height - 1 - row;
        const unsigned char* line = state.indices.data() + static_cast<std::size_t>(arrival) * state.width;
        for (std::int32_t x = 0; x < state.width; ++x) {
            unsigned char pixel[TGA_BYTES_PER_PIXEL];
            pixel_from_index(state.colors.data(), color_count, line[x], pixel);
            raster_set_pixel(state.raster, x, stored_row, pixel);
        }
    }
    return 1;
}

int output_write(UnpalState& state)
{
    return output_close(state.output_path, state.output, raster_write(state.raster, state.output.get()));
}

}  // namespace

int unpal_main(int argc, char** argv)
{
    if (argc != UNPAL_ARGUMENT_COUNT + 1) {
        usage_print();
        return UNPAL_USAGE;
    }
    UnpalState state;
    state.input_path = argv[1];
    state.output_path = argv[2];
    if (!input_open(state)) return UNPAL_CANNOT_OPEN_INPUT;
    if (!gif_header_read(state)) return UNPAL_NOT_GIF;
    if (!first_image_find(state)) return UNPAL_NO_IMAGE;
    if (!color_table_take(state)) return UNPAL_NO_COLOR_TABLE;
    if (!image_decode(state)) return UNPAL_BROKEN_IMAGE;
    if (!raster_fill(state)) return UNPAL_NO_MEMORY;
    if (!output_open(state.output_path, "wb", state.output)) return UNPAL_CANNOT_OPEN_OUTPUT;
    if (!output_write(state)) return UNPAL_CANNOT_WRITE_OUTPUT;
    return UNPAL_SUCCESS;
}
