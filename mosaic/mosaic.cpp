// mosaic.cpp -- joins a grid of rasters into one raster in a single pass.
//
// The rasters come row by row from the north-west.  Grid column i has the
// width of its rasters and grid row j the height of its rasters; every
// raster of a column must be as wide, every raster of a row as high.  The
// output is stored bottom row first, so the pass walks the grid rows from
// the south and, in each, the picture rows from the bottom; a picture row
// of the output is the same picture row of each raster of the grid row,
// west to east.  Only the rasters of the grid row being written are open,
// each read through a buffer of whole stored rows, so memory holds a few
// rows of each whatever the sizes, and no intermediate file is made.
//
// With --layer, the layer's byte at each file position of the pixels is
// merged into the joined raster's byte at the same position by blend's
// rule (the joined raster as blend's first input, the layer as its
// second): the output is what blend would make of the joined raster and
// the layer, with the header of the joined raster.
//
// With --tint, the layer is made in memory from an elevation raster as
// region's steps made it in files: tint colours the elevations through the
// palette between the two limits, warp with eight zeros stretches the
// colours to the joined size, and the stretched rows are merged on the way
// out as they are made, on worker threads.
#include "mosaic.h"

#include "tint.h"
#include "warp.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const char VERSION_TEXT[] =
    "mosaic 1.0 (the scenery tool chain)\n"
    "Copyright (C) the authors of the scenery tool chain.\n"
    "Free software, provided as is and without any warranty.\n";
const char USAGE_LINE[] = "Usage: mosaic [OPTION]... COLUMNS ROWS OUTPUT INPUT...\n";

// The operator of a layer when --operator is not given: the job's default
// colour operator.
const char* const DEFAULT_OPERATOR = "* 0 0";
// Bytes of stored rows all inputs of a grid row buffer together, and of
// the output's stream buffer.
constexpr std::size_t INPUT_BUFFER_TOTAL = 8u << 20;
constexpr std::size_t OUTPUT_BUFFER_SIZE = 1u << 20;
// The largest width and height a TGA header holds.
constexpr std::uint32_t SIDE_MAX = 65535;

// The command line, taken apart.
struct MosaicArgs {
    int columns = 0;
    int rows = 0;
    const char* output = nullptr;
    std::vector<const char*> inputs;
    const char* layer = nullptr;
    const char* op = DEFAULT_OPERATOR;
    const char* tint = nullptr;     // the elevation raster to tint
    const char* palette = nullptr;
    const char* lower = nullptr;    // the elevations of the palette's first
    const char* upper = nullptr;    // and last colour
};

// The layer --tint makes: the elevation raster coloured as tint colours
// it, and the mapping with which warp stretches it to the joined size.
struct TintLayer {
    MappedBytes map;
    RasterImage read;
    RasterView elevation;
    std::vector<unsigned char> pixels;  // the colours, rows as the elevations are stored
    RasterView colored;
    Mapping mapping;
};

// The sizes of the grid and of the joined raster.
struct MosaicGrid {
    std::vector<std::uint32_t> widths;   // per grid column
    std::vector<std::uint32_t> heights;  // per grid row
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

void usage_print(std::FILE* stream)
{
    std::fputs(USAGE_LINE, stream);
    std::fputs("Joins COLUMNS x ROWS rasters (24-bit uncompressed TGA), given row by row from\n"
               "the north-west corner (west to east, then north to south), into OUTPUT in one\n"
               "pass.  Every raster of a grid column must have the same width, every raster\n"
               "of a grid row the same height.\n"
               "\n"
               "      --layer=FILE      merge every pixel byte with the byte of FILE (a raster\n"
               "                          of the joined size) at the same place, as blend does\n"
               "                          with the joined raster as its first input\n"
               "      --operator=TEXT   blend's operator and factors for the layer, as\n"
               "                          SV_COLOROPERATOR gives them (default \"* 0 0\")\n"
               "      --tint=FILE       the layer is the elevation raster FILE coloured\n"
               "                          through --palette=FILE from --lower=N to --upper=N,\n"
               "                          as tint colours it, and stretched to the joined\n"
               "                          size as warp stretches it with eight zeros\n"
               "  -h, --help            show this help and exit\n"
               "      --version         show the version and exit\n"
               "\n"
               "Exit codes: 0 written, 1 an input cannot be read, 2 the sizes do not fit\n"
               "together, 3 the joined raster is too large, 4 the output cannot be opened,\n"
               "5 the output cannot be written, 6 no memory, 10 wrong arguments.\n",
               stream);
}

int usage_error(const char* message, const char* word)
{
    std::fprintf(stderr, "mosaic: ");
    std::fprintf(stderr, message, word);
    std::fprintf(stderr, "\nTry 'mosaic --help' for more information.\n");
    return 0;
}

// A whole number from 1 to 65535 (every raster adds at least one pixel).
int grid_count_parse(const char* text, const char* name, int& count)
{
    bool digits = *text != '\0';
    for (const char* c = text; *c; ++c) digits = digits && text_is_digit(static_cast<unsigned char>(*c));
    const std::int32_t value = digits && std::strlen(text) <= 5 ? text_to_long(text) : 0;
    if (value >= 1 && value <= static_cast<std::int32_t>(SIDE_MAX)) {
        count = static_cast<int>(value);
        return 1;
    }
    std::fprintf(stderr, "mosaic: %s must be a whole number from 1 to %u, not '%s'\n", name,
                 static_cast<unsigned>(SIDE_MAX), text);
    std::fprintf(stderr, "Try 'mosaic --help' for more information.\n");
    return 0;
}

// 1 to go on, 0 for a usage error; help and version set `done`.
int args_parse(int argc, char** argv, MosaicArgs& args, int& done)
{
    std::vector<const char*> operands;
    bool options_end = false;
    for (int at = 1; at < argc; ++at) {
        const char* arg = argv[at];
        if (options_end || arg[0] != '-' || arg[1] == '\0') {
            operands.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_end = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            usage_print(stdout);
            done = 1;
            return 1;
        } else if (std::strcmp(arg, "--version") == 0) {
            std::fputs(VERSION_TEXT, stdout);
            done = 1;
            return 1;
        } else if (const OptionValue got = option_value(argc, argv, at, "--layer", args.layer)) {
            if (got == OPTION_NO_VALUE) return usage_error("option '%s' requires an argument", "--layer");
        } else if (const OptionValue got = option_value(argc, argv, at, "--operator", args.op)) {
            if (got == OPTION_NO_VALUE) return usage_error("option '%s' requires an argument", "--operator");
        } else if (const OptionValue got = option_value(argc, argv, at, "--tint", args.tint)) {
            if (got == OPTION_NO_VALUE) return usage_error("option '%s' requires an argument", "--tint");
        } else if (const OptionValue got = option_value(argc, argv, at, "--palette", args.palette)) {
            if (got == OPTION_NO_VALUE) return usage_error("option '%s' requires an argument", "--palette");
        } else if (const OptionValue got = option_value(argc, argv, at, "--lower", args.lower)) {
            if (got == OPTION_NO_VALUE) return usage_error("option '%s' requires an argument", "--lower");
        } else if (const OptionValue got = option_value(argc, argv, at, "--upper", args.upper)) {
            if (got == OPTION_NO_VALUE) return usage_error("option '%s' requires an argument", "--upper");
        } else {
            return usage_error("unrecognized option '%s'", arg);
        }
    }
    if (args.tint && args.layer) return usage_error("%s cannot be given with --layer", "--tint");
    if (args.tint && !(args.palette && args.lower && args.upper)) {
        return usage_error("%s needs --palette, --lower and --upper", "--tint");
    }
    if (operands.size() < 4) {
        usage_print(stderr);
        return 0;
    }
    if (!grid_count_parse(operands[0], "COLUMNS", args.columns)) return 0;
    if (!grid_count_parse(operands[1], "ROWS", args.rows)) return 0;
    args.output = operands[2];
    args.inputs.assign(operands.begin() + 3, operands.end());
    const std::size_t expected = static_cast<std::size_t>(args.columns) * static_cast<std::size_t>(args.rows);
    if (args.inputs.size() != expected) {
        std::fprintf(stderr, "mosaic: %d x %d rasters need %zu inputs, not %zu\n", args.columns, args.rows,
                     expected, args.inputs.size());
        std::fprintf(stderr, "Try 'mosaic --help' for more information.\n");
        return 0;
    }
    return 1;
}

// The sizes of every input, from their headers; the files are closed again,
// as a large grid has more rasters than a process may hold open.
int grid_read(const MosaicArgs& args, MosaicGrid& grid)
{
    grid.widths.assign(static_cast<std::size_t>(args.columns), 0);
    grid.heights.assign(static_cast<std::size_t>(args.rows), 0);
    for (int j = 0; j < args.rows; ++j) {
        for (int i = 0; i < args.columns; ++i) {
            MosaicInput input;
            input.path = args.inputs[static_cast<std::size_t>(j) * args.columns + i];
            if (!mosaic_input_open(input)) return MOSAIC_INPUT;
            std::uint32_t& width = grid.widths[static_cast<std::size_t>(i)];
            std::uint32_t& height = grid.heights[static_cast<std::size_t>(j)];
            if (j == 0) width = input.header.width;
            if (i == 0) height = input.header.height;
            if (input.header.width != width) {
                std::fprintf(stderr, "mosaic: \"%s\" is %u pixels wide, not %u as the first raster of its column\n",
                             input.path.c_str(), static_cast<unsigned>(input.header.width),
                             static_cast<unsigned>(width));
                return MOSAIC_SIZES;
            }
            if (input.header.height != height) {
                std::fprintf(stderr, "mosaic: \"%s\" is %u rows high, not %u as the first raster of its row\n",
                             input.path.c_str(), static_cast<unsigned>(input.header.height),
                             static_cast<unsigned>(height));
                return MOSAIC_SIZES;
            }
        }
    }
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    for (std::uint32_t w : grid.widths) width += w;
    for (std::uint32_t h : grid.heights) height += h;
    if (width > SIDE_MAX || height > SIDE_MAX) {
        std::fprintf(stderr, "mosaic: the joined raster would be %llu x %llu pixels, above %u\n",
                     static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                     static_cast<unsigned>(SIDE_MAX));
        return MOSAIC_TOO_LARGE;
    }
    if (!raster_size_allowed(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height))) {
        std::fprintf(stderr, "mosaic: ");
        std::fprintf(stderr, RASTER_SIZE_MESSAGE, static_cast<long long>(width), static_cast<long long>(height),
                     static_cast<unsigned long long>(raster_pixel_limit()));
        return MOSAIC_TOO_LARGE;
    }
    grid.width = static_cast<std::uint32_t>(width);
    grid.height = static_cast<std::uint32_t>(height);
    return MOSAIC_OK;
}

int layer_open(const MosaicArgs& args, const MosaicGrid& grid, MosaicInput& layer)
{
    layer.path = args.layer;
    if (!mosaic_input_open(layer)) return MOSAIC_INPUT;
    if (layer.header.width == grid.width && layer.header.height == grid.height) return MOSAIC_OK;
    std::fprintf(stderr, "mosaic: the layer \"%s\" is %u x %u pixels, not %u x %u as the joined raster\n",
                 layer.path.c_str(), static_cast<unsigned>(layer.header.width),
                 static_cast<unsigned>(layer.header.height), static_cast<unsigned>(grid.width),
                 static_cast<unsigned>(grid.height));
    return MOSAIC_SIZES;
}

int memory_print()
{
    std::fprintf(stderr, "mosaic: not enough memory for the row buffers\n");
    return MOSAIC_MEMORY;
}

// The coloured elevations and the stretch of --tint, checked before the
// output is opened: the palette and the elevation raster are read as tint
// reads them, the mapping is warp's for eight zeros.
int tint_layer_make(const MosaicArgs& args, const MosaicGrid& grid, TintLayer& layer)
{
    RasterImage palette;
    std::vector<unsigned char> colors;
    if (!raster_read(args.palette, palette)) {
        std::fprintf(stderr, "mosaic: cannot read the palette \"%s\" as a 24-bit uncompressed TGA raster\n",
                     args.palette);
        return MOSAIC_INPUT;
    }
    if (!color_table_make(palette, args.palette, colors)) return MOSAIC_INPUT;
    const ColorScale scale = color_scale_make(text_to_long(args.lower), text_to_long(args.upper),
                                              static_cast<std::int32_t>(colors.size() / TGA_BYTES_PER_PIXEL));
    if (!input_regular_check(args.tint) || !raster_map(args.tint, layer.map, layer.read, layer.elevation)) {
        std::fprintf(stderr, "mosaic: cannot read \"%s\" as a 24-bit uncompressed TGA raster\n", args.tint);
        return MOSAIC_INPUT;
    }
    const TGAFILEHEADER& header = layer.elevation.header;
    const std::size_t row_bytes = static_cast<std::size_t>(header.width) * TGA_BYTES_PER_PIXEL;
    try {
        layer.pixels.resize(row_bytes * header.height);
    } catch (const std::bad_alloc&) {
        return memory_print();
    }
    colorized_rows(layer.elevation, colors, scale, layer.pixels.data(),
                   row_stream_threads(static_cast<std::int64_t>(layer.pixels.size())));
    // tint's output: the elevations' header without its ID field.
    layer.colored.header = header;
    layer.colored.header.id_length = 0;
    layer.colored.pixels = layer.pixels.data();
    layer.colored.row_stride = row_bytes;
    WarpParams params = {};
    params.width = static_cast<std::int32_t>(grid.width);
    params.height = static_cast<std::int32_t>(grid.height);
    if (!mapping_fit(default_corners_apply(params, layer.colored.header), layer.mapping)) {
        std::fprintf(stderr, "mosaic: the tinted \"%s\" cannot be stretched to %u x %u pixels\n", args.tint,
                     static_cast<unsigned>(grid.width), static_cast<unsigned>(grid.height));
        return MOSAIC_SIZES;
    }
    return MOSAIC_OK;
}

// The stored rows an input keeps in its buffer: its share of the total.
std::int64_t rows_per_buffer(std::size_t row_bytes, std::size_t inputs)
{
    const std::size_t share = INPUT_BUFFER_TOTAL / std::max<std::size_t>(inputs, 1);
    return static_cast<std::int64_t>(std::max<std::size_t>(1, share / std::max<std::size_t>(row_bytes, 1)));
}

// The joined raster's rows in the order they are stored, each made when it
// is asked for: the grid rows from the south, in each the picture rows from
// the bottom.  One input a column, its buffer kept from one row of the grid
// to the next (so its pages are not taken from the system again).
struct JoinWalk {
    const MosaicArgs& args;
    const MosaicGrid& grid;
    std::vector<MosaicInput> inputs;
    std::vector<unsigned char> row;
    int grid_row;            // the grid row being read; -1 before the first
    std::uint32_t rows_left = 0;  // its picture rows still to give
};

// Opens the rasters of grid row j.
int grid_row_open(JoinWalk& walk, int j)
{
    for (int i = 0; i < walk.args.columns; ++i) {
        MosaicInput& input = walk.inputs[static_cast<std::size_t>(i)];
        input.path = walk.args.inputs[static_cast<std::size_t>(j) * walk.args.columns + i];
        if (!mosaic_input_open(input)) return MOSAIC_INPUT;
        try {
            input.buffer.reserve(static_cast<std::size_t>(rows_per_buffer(input.row_bytes, walk.inputs.size())) *
                                 input.row_bytes);
        } catch (const std::bad_alloc&) {
            return memory_print();
        }
    }
    walk.grid_row = j;
    walk.rows_left = walk.grid.heights[static_cast<std::size_t>(j)];
    return MOSAIC_OK;
}

// The next joined row into walk.row: MOSAIC_OK or why not (its message
// printed).
int joined_row_next(JoinWalk& walk)
{
    while (walk.rows_left == 0) {
        const int j = walk.grid_row < 0 ? walk.args.rows - 1 : walk.grid_row - 1;
        if (int status = grid_row_open(walk, j)) return status;
    }
    std::size_t at = 0;
    for (MosaicInput& input : walk.inputs) {
        const unsigned char* source = mosaic_row_next(input);
        if (!source) return MOSAIC_INPUT;
        std::memcpy(walk.row.data() + at, source, input.row_bytes);
        at += input.row_bytes;
    }
    --walk.rows_left;
    return MOSAIC_OK;
}

// Writes the output's header and every row, each merged with the layer's
// row of the same file position when there is a layer (a file, or the
// stretched tint as warp makes it band by band); the output's own errors
// stop the pass and are reported by output_close.
int rows_join(const MosaicArgs& args, const MosaicGrid& grid, MosaicInput* layer, const TintLayer* tint,
              std::FILE* output)
{
    JoinWalk walk{args, grid, std::vector<MosaicInput>(static_cast<std::size_t>(args.columns)), {}, -1};
    std::vector<unsigned char> merged;
    std::vector<unsigned char> table;
    MergeKernel kernel = MERGE_BY_TABLE;
    const std::size_t row_bytes = static_cast<std::size_t>(grid.width) * TGA_BYTES_PER_PIXEL;
    try {
        walk.row.resize(row_bytes);
        if (layer || tint) {
            BlendRule rule = {BLEND_ADD, 0.0, 0.0};
            mosaic_operator_parse(args.op, rule);
            table = merge_table_build(rule);
            kernel = merge_kernel_choose(table);
            merged.resize(row_bytes);
        }
        if (layer) {
            layer->buffer.reserve(static_cast<std::size_t>(rows_per_buffer(row_bytes, 1)) * row_bytes);
            // A layer stored top row first is walked as its file lies.
            layer->header.image_descriptor &= static_cast<std::uint8_t>(~TGA_TOP_FIRST);
        }
    } catch (const std::bad_alloc&) {
        return memory_print();
    }
    if (!raster_write_header(raster_make_header(static_cast<std::int32_t>(grid.width),
                                                static_cast<std::int32_t>(grid.height)),
                             output)) {
        return MOSAIC_WRITE;
    }
    // One output row, merged with layer_row unless it is null.
    auto row_put = [&](const unsigned char* layer_row) -> int {
        if (int status = joined_row_next(walk)) return status;
        const unsigned char* out = walk.row.data();
        if (layer_row) {
            merge_block(kernel, table, walk.row.data(), layer_row, merged.data(), row_bytes);
            out = merged.data();
        }
        std::fwrite(out, 1, row_bytes, output);
        return MOSAIC_OK;
    };
    if (tint) {
        int status = MOSAIC_OK;
        resample_stream(tint->colored, tint->mapping, static_cast<std::int32_t>(grid.width),
                        static_cast<std::int32_t>(grid.height), row_stream_threads(static_cast<std::int64_t>(row_bytes) * grid.height),
                        0, [&](const RowBand& band) {
                            for (std::int32_t r = 0; r < band.rows && status == MOSAIC_OK; ++r) {
                                status = row_put(band.pixels + static_cast<std::size_t>(r) * row_bytes);
                                if (std::ferror(output)) return 0;
                            }
                            return status == MOSAIC_OK ? 1 : 0;
                        });
        return status;
    }
    for (std::uint32_t y = 0; y < grid.height && !std::ferror(output); ++y) {
        // The layer is paired by file position, as blend pairs its inputs:
        // its stored rows are taken in file order.
        const unsigned char* layer_row = nullptr;
        if (layer && !(layer_row = mosaic_row_next(*layer))) return MOSAIC_INPUT;
        if (int status = row_put(layer_row)) return status;
    }
    return MOSAIC_OK;
}

}  // namespace

int mosaic_input_open(MosaicInput& input)
{
    if (!input_regular_check(input.path.c_str())) return 0;
    if (!raster_open(input.path.c_str(), input.header, input.file) || !tga_header_supported(input.header)) {
        std::fprintf(stderr, "mosaic: cannot read \"%s\" as a 24-bit uncompressed TGA raster\n",
                     input.path.c_str());
        return 0;
    }
    input.row_bytes = static_cast<std::size_t>(input.header.width) * TGA_BYTES_PER_PIXEL;
    input.first_row = 0;
    input.rows_held = 0;
    input.next = 0;
    return 1;
}

const unsigned char* mosaic_row_next(MosaicInput& input)
{
    const std::int64_t height = input.header.height;
    const bool top_first = (input.header.image_descriptor & TGA_TOP_FIRST) != 0;
    const std::int64_t stored = top_first ? height - 1 - input.next : input.next;
    ++input.next;
    if (stored < input.first_row || stored >= input.first_row + input.rows_held) {
        // The next buffer holds the rows the walk takes after this one.
        std::int64_t count = input.buffer.capacity() / std::max<std::size_t>(input.row_bytes, 1);
        if (count < 1) {
            try {
                input.buffer.reserve(input.row_bytes);
            } catch (const std::bad_alloc&) {
                memory_print();
                return nullptr;
            }
            count = 1;
        }
        std::int64_t first = stored;
        if (top_first) {
            first = std::max<std::int64_t>(0, stored - count + 1);
            count = stored - first + 1;
        } else {
            count = std::min(count, height - stored);
        }
        const std::size_t bytes = static_cast<std::size_t>(count) * input.row_bytes;
        input.buffer.resize(bytes);
        const std::int64_t position = TGA_HEADER_SIZE + first * static_cast<std::int64_t>(input.row_bytes);
        if (!file_read_at(input.file.get(), position, input.buffer.data(), bytes)) {
            std::fprintf(stderr, "mosaic: cannot read \"%s\"\n", input.path.c_str());
            return nullptr;
        }
        input.first_row = first;
        input.rows_held = count;
    }
    return input.buffer.data() + static_cast<std::size_t>(stored - input.first_row) * input.row_bytes;
}

int mosaic_operator_parse(const char* text, BlendRule& rule)
{
    std::vector<std::string> words;
    std::string word;
    for (const char* c = text;; ++c) {
        if (*c == '\0' || *c == ' ' || *c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    if (words.size() != 3 || !operator_parse(words[0].c_str(), rule.op)) return 0;
    rule.factor1 = text_to_double(words[1].c_str());
    rule.factor2 = text_to_double(words[2].c_str());
    return 1;
}

// mosaic: the one-pass join of a grid of rasters.
int mosaic_main(int argc, char** argv)
{
    MosaicArgs args;
    int done = 0;
    if (!args_parse(argc, argv, args, done)) return MOSAIC_USAGE;
    if (done) return MOSAIC_OK;
    BlendRule rule = {BLEND_ADD, 0.0, 0.0};
    if ((args.layer || args.tint) && !mosaic_operator_parse(args.op, rule)) {
        usage_error("--operator needs an operator (+ or *) and two factors, not '%s'", args.op);
        return MOSAIC_USAGE;
    }
    MosaicGrid grid;
    if (int status = grid_read(args, grid)) return status;
    MosaicInput layer;
    if (args.layer) {
        if (int status = layer_open(args, grid, layer)) return status;
    }
    TintLayer tint;
    if (args.tint) {
        if (int status = tint_layer_make(args, grid, tint)) return status;
    }
    FilePtr output{nullptr, std::fclose};
    if (!output_open(args.output, "wb", output)) return MOSAIC_OUTPUT_OPEN;
    std::setvbuf(output.get(), nullptr, _IOFBF, OUTPUT_BUFFER_SIZE);
    const int status = rows_join(args, grid, args.layer ? &layer : nullptr, args.tint ? &tint : nullptr, output.get());
    if (status != MOSAIC_OK && status != MOSAIC_WRITE) return status;
    if (!output_close(args.output, output, status == MOSAIC_OK)) return MOSAIC_WRITE;
    return status;
}
