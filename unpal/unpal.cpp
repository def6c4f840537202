// unpal.cpp -- the first image of a GIF file as a 24-bit TGA raster, through giflib.
#include "unpal.h"

#include "lzw_parallel.h"
#include "platform.h"

#include <gif_lib.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t INPUT_BUFFER_SIZE = 1 << 20;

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
    std::vector<char> input_buffer;  // the input's stdio buffer, released after it
    FilePtr input{nullptr, std::fclose};
    GifPtr gif{nullptr, gif_close};
    UnpalImage image;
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
    // giflib reads a byte or a block at a time: a large buffer makes few
    // reads of the file (without one, stdio's stays).
    try {
        state.input_buffer.resize(INPUT_BUFFER_SIZE);
        std::setvbuf(state.input.get(), state.input_buffer.data(), _IOFBF, INPUT_BUFFER_SIZE);
    } catch (const std::bad_alloc&) {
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
    state.image.width = gif->Image.Width;
    state.image.height = gif->Image.Height;
    state.image.interlaced = gif->Image.Interlace;
    if (state.image.width <= 0 || state.image.height <= 0) {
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
        state.image.colors.push_back(GifColor{color.Red, color.Green, color.Blue});
    }
    return 1;
}

// The image data's sub-blocks as giflib reads them; the first comes with
// the data's code size.
class GifBlocks : public LzwBlocks {
public:
    explicit GifBlocks(GifFileType* gif) : gif_(gif) {}

    // The code size and the first block; 0 when they cannot be read.
    int start(int& code_size)
    {
        return DGifGetCode(gif_, &code_size, &first_) == GIF_ERROR ? 0 : 1;
    }

    int next(const unsigned char*& data, int& length) override
    {
        GifByteType* block = first_;
        first_ = nullptr;
        if (!block && started_ && DGifGetCodeNext(gif_, &block) == GIF_ERROR) return -1;
        started_ = true;
        if (!block) return 0;
        length = block[0];
        data = block + 1;
        return 1;
    }

private:
    GifFileType* gif_;
    GifByteType* first_ = nullptr;
    bool started_ = false;
};

// giflib's texts for what the decoder met.
int decode_error_of(LzwStatus status)
{
    switch (status) {
    case LZW_READ_FAILED: return D_GIF_ERR_READ_FAILED;
    case LZW_EARLY_END: return D_GIF_ERR_EOF_TOO_SOON;
    default: return D_GIF_ERR_IMAGE_DEFECT;
    }
}

int decode_failure_print(UnpalState& state, LzwStatus status)
{
    if (status == LZW_OK) return 1;
    state.gif->Error = decode_error_of(status);
    gif_failure_print(state, "in the image data");
    return 0;
}

// Decodes the image data as the writer asks for its rows.
UnpalExit image_convert(UnpalState& state)
{
    GifBlocks blocks(state.gif.get());
    int code_size = 0;
    if (!blocks.start(code_size)) {
        gif_failure_print(state, "in the image data");
        return UNPAL_BROKEN_IMAGE;
    }
    const std::size_t pixels = static_cast<std::size_t>(state.image.width) * static_cast<std::size_t>(state.image.height);
    // The image data is at most the file.
    const std::int64_t file_bytes = file_size(state.input.get());
    LzwParallelDecoder decoder(code_size, blocks, lzw_thread_count(pixels),
                               file_bytes > 0 ? static_cast<std::size_t>(file_bytes) : 0);
    return raster_stream_write(
        state.image, state.output_path,
        [&](unsigned char* indices, std::size_t count) { return decode_failure_print(state, decoder.read(indices, count)); },
        [&] { return decode_failure_print(state, decoder.finish()); });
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
    state.image.input_path = state.input_path;
    if (!input_open(state)) return UNPAL_CANNOT_OPEN_INPUT;
    if (!gif_header_read(state)) return UNPAL_NOT_GIF;
    if (!first_image_find(state)) return UNPAL_NO_IMAGE;
    if (!color_table_take(state)) return UNPAL_NO_COLOR_TABLE;
    if (!image_size_check(state.image)) return UNPAL_TOO_LARGE;
    return image_convert(state);
}
