// stitch.cpp -- joins two rasters side by side or one above the other.
//
// Rows go straight from the input files to the output, one row at a time,
// so memory holds one row and the headers whatever the sizes.  Rows are
// taken from the bottom of each picture upward -- from the last stored row
// back when bit 5 of image_descriptor says the rows are stored top first --
// and the output is stored bottom row first.  With rows counted from the
// bottom of the picture:
//
//   h   output row r  = input 1 row r, then input 2 row r
//   v   output rows   = input 2 rows 0 .. h2-1, then input 1 rows 0 .. h1-1
//                       (so input 1 ends up on top)
#include "stitch.h"

#include "platform.h"
#include "raster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Positions of the command-line arguments.
constexpr int ARG_INPUT1 = 1;
constexpr int ARG_INPUT2 = 2;
constexpr int ARG_DIRECTION = 3;
constexpr int ARG_OUTPUT = 4;
constexpr int ARGUMENT_COUNT = 4;

// The message of a file that cannot be opened, input or output.
const char* const OPEN_MESSAGE = "Cannot open file \"%s\".\n";
// Bits per pixel of the output.
constexpr std::uint8_t OUTPUT_PIXEL_DEPTH = 24;

void usage_print()
{
    std::fprintf(stderr,
                 "\nStitch V 1.1\n\n"
                 "Copyright (C) the authors of the scenery tool chain.\n"
                 "Free software, provided as is and without any warranty.\n"
                 "\nStitches two RBG uncompressed TGA files.\n"
                 "      Stitches files of equal height horizontally\n"
                 "            or files of equal width vertically.\n"
                 "\nUsage: stitch parameters\n\nparameters (all mandatory):\n"
                 "       (input file name 1): name of left/upper input file (TGA)\n"
                 "       (input file name 2): name of right/lower input file (TGA)\n"
                 "                 [ h | v ]: stitch horizontally or vertically\n"
                 "        (output file name): name of output file (TGA)\n\n");
}

// The direction must be one of the four letters, as a whole argument.
int direction_parse(const char* text, bool& vertical)
{
    if (std::strcmp(text, "h") == 0 || std::strcmp(text, "H") == 0) {
        vertical = false;
        return 1;
    }
    if (std::strcmp(text, "v") == 0 || std::strcmp(text, "V") == 0) {
        vertical = true;
        return 1;
    }
    usage_print();
    return 0;
}

// Opens an input unbuffered: every read is a row, sought to on its own, so a
// stream buffer would only copy each row once more (and a pipe, which cannot
// be sought in, is refused).
int input_open(StitchInput& input)
{
    if (!input_regular_check(input.path)) return 0;
    input.file = file_open(input.path, "rb");
    if (input.file) {
        std::setvbuf(input.file.get(), nullptr, _IONBF, 0);
        return 1;
    }
    std::fprintf(stderr, OPEN_MESSAGE, input.path);
    return 0;
}

// Reads the 18 header bytes and sets up the row walk from the bottom row.
int input_header_read(StitchInput& input)
{
    unsigned char bytes[TGA_HEADER_SIZE];
    if (std::fread(bytes, 1, TGA_HEADER_SIZE, input.file.get()) != TGA_HEADER_SIZE) {
        std::fprintf(stderr, "Cannot read input file %d TGAFILEHEADER.\n", input.number);
        return 0;
    }
    tga_header_decode(bytes, input.header);
    input.row_bytes = static_cast<std::int64_t>(input.header.width) * TGA_BYTES_PER_PIXEL;
    input.pixels_at = tga_pixel_offset(input.header);
    if (input.header.image_descriptor & TGA_TOP_FIRST) {
        input.next_row = static_cast<std::int64_t>(input.header.height) - 1;
        input.row_step = -1;
    } else {
        input.next_row = 0;
        input.row_step = 1;
    }
    return 1;
}

// Only 24-bit pixels are copied as they are: other depths would be cut
// into the wrong bytes.
int input_header_check(const StitchInput& input)
{
    if (tga_header_supported(input.header) && tga_pixels_supported(input.header)) return 1;
    std::fprintf(stderr, "Input file %d is not an uncompressed RGB TGA file.\n", input.number);
    return 0;
}

// The output header holds 16-bit sizes: a sum that does not fit is refused
// rather than written cut to its low 16 bits.
int joined_size_check(const StitchJob& job)
{
    const TGAFILEHEADER& h1 = job.input1.header;
    const TGAFILEHEADER& h2 = job.input2.header;
    if (job.vertical) {
        const std::uint32_t height = static_cast<std::uint32_t>(h1.height) + h2.height;
        if (height <= TGA_SIZE_MAX) return 1;
        std::fprintf(stderr, "Error: The joined file would be %u rows high, more than %u.\n",
                     static_cast<unsigned>(height), static_cast<unsigned>(TGA_SIZE_MAX));
    } else {
        const std::uint32_t width = static_cast<std::uint32_t>(h1.width) + h2.width;
        if (width <= TGA_SIZE_MAX) return 1;
        std::fprintf(stderr, "Error: The joined file would be %u pixels wide, more than %u.\n",
                     static_cast<unsigned>(width), static_cast<unsigned>(TGA_SIZE_MAX));
    }
    return 0;
}

// The joined raster within the pixel limit, before anything is written.
int joined_pixels_check(const StitchJob& job)
{
    const TGAFILEHEADER& h1 = job.input1.header;
    const TGAFILEHEADER& h2 = job.input2.header;
    const std::int64_t width = job.vertical ? h1.width : std::int64_t{h1.width} + h2.width;
    const std::int64_t height = job.vertical ? std::int64_t{h1.height} + h2.height : h1.height;
    if (raster_size_allowed(width, height)) return 1;
    std::fprintf(stderr, RASTER_SIZE_MESSAGE, static_cast<long long>(width), static_cast<long long>(height),
                 static_cast<unsigned long long>(raster_pixel_limit()));
    return 0;
}

int row_buffer_allocate(StitchJob& job)
{
    const std::int64_t longest = std::max(job.input1.row_bytes, job.input2.row_bytes);
    try {
        job.row.assign(static_cast<std::size_t>(longest), 0);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Cannot allocate memory for the row buffer.\n");
        return 0;
    }
    return 1;
}


// The output must not be one of the inputs: the run would replace an input
// with the join of itself.
int output_distinct(const StitchJob& job)
{
    if (!file_same(job.output_path, job.input1.path) &&
        !file_same(job.output_path, job.input2.path)) {
        return 1;
    }
    std::fprintf(stderr, "Output file \"%s\" is one of the input files.\n", job.output_path);
    return 0;
}

int widths_match(const StitchJob& job)
{
    if (job.input1.header.width == job.input2.header.width) return 1;
    std::fprintf(stderr, "Error: Input files must have the same width.\n");
    return 0;
}

int heights_match(const StitchJob& job)
{
    if (job.input1.header.height == job.input2.header.height) return 1;
    std::fprintf(stderr, "Error: Input files must have the same height.\n");
    return 0;
}

// Builds the output header and writes its 18 bytes.  They are flushed at
// once, so a disk that is full already shows here, with the file's name.
int output_header_write(StitchJob& job)
{
    const TGAFILEHEADER& h1 = job.input1.header;
    const TGAFILEHEADER& h2 = job.input2.header;
    TGAFILEHEADER& out = job.output_header;
    out = TGAFILEHEADER{};
    out.image_type = TGA_TYPE_TRUE_COLOR;
    out.pixel_depth = OUTPUT_PIXEL_DEPTH;
    if (job.vertical) {
        out.width = h1.width;
        out.height = static_cast<std::uint16_t>((h1.height + h2.height) & 0xFFFF);
    } else {
        out.width = static_cast<std::uint16_t>((h1.width + h2.width) & 0xFFFF);
        out.height = h1.height;
    }
    if (raster_write_header(out, job.output.get()) &&
        std::fflush(job.output.get()) == 0) {
        return 1;
    }
    std::fprintf(stderr, OUTPUT_WRITE_MESSAGE, job.output_path);
    return 0;
}

// Copies every row, bottom of the picture first; a failed write stops the
// copy, and output_close reports it.
int rows_copy(StitchJob& job)
{
    std::FILE* output = job.output.get();
    if (job.vertical) {
        for (unsigned r = 0; r < job.input2.header.height && !std::ferror(output); ++r) {
            if (!row_copy(job, job.input2)) return 0;
        }
        for (unsigned r = 0; r < job.input1.header.height && !std::ferror(output); ++r) {
            if (!row_copy(job, job.input1)) return 0;
        }
    } else {
        for (unsigned r = 0; r < job.input1.header.height && !std::ferror(output); ++r) {
            if (!row_copy(job, job.input1)) return 0;
            if (!row_copy(job, job.input2)) return 0;
        }
    }
    return 1;
}

}  // namespace

// Copies the next row of input to the output: one positioning, one read,
// one write.  Bytes the input lacks (a file shorter than its header says)
// are written as zeros.
int row_copy(StitchJob& job, StitchInput& input)
{
    const std::size_t count = static_cast<std::size_t>(input.row_bytes);
    const std::int64_t row = input.next_row;
    input.next_row += input.row_step;
    if (count == 0) return 1;
    std::size_t got = 0;
    if (file_seek(input.file.get(), stitch_row_position(row, input.row_bytes, input.pixels_at))) {
        got = std::fread(job.row.data(), 1, count, input.file.get());
    }
    if (got < count && (std::ferror(input.file.get()) || !std::feof(input.file.get()))) {
        input_read_error_print(input.path);
        return 0;
    }
    std::memset(job.row.data() + got, 0, count - got);
    std::fwrite(job.row.data(), 1, count, job.output.get());
    return 1;
}

std::int64_t stitch_row_position(std::int64_t row, std::int64_t row_bytes, std::int64_t pixels_at)
{
    return pixels_at + row * row_bytes;
}

// stitch: the image stitcher.
int stitch_main(int argc, char** argv)
{
    if (argc != ARGUMENT_COUNT + 1) {
        usage_print();
        return STITCH_USAGE;
    }
    StitchJob job;
    job.input1.number = 1;
    job.input1.path = argv[ARG_INPUT1];
    job.input2.number = 2;
    job.input2.path = argv[ARG_INPUT2];
    job.output_path = argv[ARG_OUTPUT];

    if (!direction_parse(argv[ARG_DIRECTION], job.vertical)) return STITCH_BAD_DIRECTION;
    if (!input_open(job.input1)) return STITCH_INPUT1_OPEN;
    if (!input_header_read(job.input1)) return STITCH_INPUT1_SHORT;
    if (!input_header_check(job.input1)) return STITCH_INPUT1_TYPE;
    if (!input_open(job.input2)) return STITCH_INPUT2_OPEN;
    if (!input_header_read(job.input2)) return STITCH_INPUT2_SHORT;
    if (!input_header_check(job.input2)) return STITCH_INPUT2_TYPE;
    if (!joined_size_check(job)) return STITCH_TOO_LARGE;
    if (!joined_pixels_check(job)) return STITCH_TOO_MANY_PIXELS;
    if (!row_buffer_allocate(job)) return STITCH_ROW_MEMORY;
    if (!output_distinct(job)) return STITCH_OUTPUT_IS_INPUT;
    if (!output_open(job.output_path, "wb", job.output, OPEN_MESSAGE)) return STITCH_OUTPUT_OPEN;
    if (job.vertical && !widths_match(job)) return STITCH_WIDTH_DIFFERS;
    if (!job.vertical && !heights_match(job)) return STITCH_HEIGHT_DIFFERS;
    if (!output_header_write(job)) {
        return job.vertical ? STITCH_HEADER_WRITE_V : STITCH_HEADER_WRITE_H;
    }
    if (!rows_copy(job)) return STITCH_ROW_READ;
    if (!output_close(job.output_path, job.output)) return STITCH_WRITE_ERROR;
    return STITCH_OK;
}
