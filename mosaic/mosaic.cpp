// mosaic.cpp -- joins a grid of rasters into one raster in a single pass.
//
// The rasters come row by row from the north-west.  Grid column i has the
// width of its rasters and grid row j the height of its rasters; every
// raster of a column must be as wide, every raster of a row as high.  The
// output is stored bottom row first, so the pass walks the grid rows from
// the south and, in each, the picture rows from the bottom; a picture row
// of the output is the same picture row of each raster of the grid row,
// west to east.  The output is made in bands of rows on worker threads and
// written in order; a band opens the rasters of the grid rows it crosses
// and reads its rows of each with one positioned read, so memory holds a
// few bands whatever the sizes, and no intermediate file is made.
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
// out as they are made, on worker threads.  With --tint-join, that
// elevation raster is itself a join, of the grid's elevation rasters given
// after the photographs, written to its own output and coloured band by
// band as it is joined: one run makes region's two mosaics, and both take
// their names only once both are complete.
#include "mosaic.h"

#include "row_stream.h"
#include "tint.h"
#include "warp.h"

#include <algorithm>
#include <thread>
#include <system_error>
#include <mutex>
#include <functional>
#include <deque>
#include <condition_variable>
#include <atomic>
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
// Bytes of the output's stream buffer.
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
    const char* tint_join = nullptr;  // the output of the joined elevation rasters to tint
    std::vector<const char*> elevation_inputs;  // those rasters (--tint-join)
    const char* palette = nullptr;
    const char* lower = nullptr;    // the elevations of the palette's first
    const char* upper = nullptr;    // and last colour
};

// The layer --tint makes: the elevation raster coloured as tint colours
// it, and the mapping with which warp stretches it to the joined size.
struct TintLayer {
    std::vector<unsigned char> colors;  // the palette's
    ColorScale scale = {};
    MappedBytes map;
    RasterImage read;
    RasterView elevation;  // --tint-join: its header alone
    PixelBuffer pixels;  // the colours, rows as the elevations are stored (memory that
                         // comes zeroed: its pages are first touched by the workers
                         // that colour them)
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
               "      --tint-join=FILE  as --tint, of the join of COLUMNS x ROWS elevation\n"
               "                          rasters given after the inputs, written to FILE;\n"
               "                          FILE and OUTPUT are written only when both are\n"
               "                          complete\n"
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

// The option at argv[at] that takes a value, into its field of args: 1, or
// 0 after its usage error (an unknown option, or no value).
int valued_option_take(int argc, char** argv, int& at, MosaicArgs& args)
{
    const struct {
        const char* name;
        const char** value;
    } options[] = {{"--layer", &args.layer},     {"--operator", &args.op}, {"--tint", &args.tint},
                   {"--tint-join", &args.tint_join}, {"--palette", &args.palette}, {"--lower", &args.lower},
                   {"--upper", &args.upper}};
    for (const auto& option : options) {
        const OptionValue got = option_value(argc, argv, at, option.name, *option.value);
        if (got == OPTION_VALUE) return 1;
        if (got == OPTION_NO_VALUE) return usage_error("option '%s' requires an argument", option.name);
    }
    return usage_error("unrecognized option '%s'", argv[at]);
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
        } else if (!valued_option_take(argc, argv, at, args)) {
            return 0;
        }
    }
    if (args.tint && args.layer) return usage_error("%s cannot be given with --layer", "--tint");
    if (args.tint_join && (args.tint || args.layer)) {
        return usage_error("%s cannot be given with --tint or --layer", "--tint-join");
    }
    const char* tinted = args.tint ? "--tint" : "--tint-join";
    if ((args.tint || args.tint_join) && !(args.palette && args.lower && args.upper)) {
        return usage_error("%s needs --palette, --lower and --upper", tinted);
    }
    if (operands.size() < 4) {
        usage_print(stderr);
        return 0;
    }
    if (!grid_count_parse(operands[0], "COLUMNS", args.columns)) return 0;
    if (!grid_count_parse(operands[1], "ROWS", args.rows)) return 0;
    args.output = operands[2];
    args.inputs.assign(operands.begin() + 3, operands.end());
    const std::size_t grid_size = static_cast<std::size_t>(args.columns) * static_cast<std::size_t>(args.rows);
    const std::size_t expected = args.tint_join ? 2 * grid_size : grid_size;
    if (args.inputs.size() != expected) {
        if (args.tint_join) {
            std::fprintf(stderr, "mosaic: %d x %d rasters and their %d x %d elevation rasters need %zu inputs, not %zu\n",
                         args.columns, args.rows, args.columns, args.rows, expected, args.inputs.size());
        } else {
            std::fprintf(stderr, "mosaic: %d x %d rasters need %zu inputs, not %zu\n", args.columns, args.rows,
                         expected, args.inputs.size());
        }
        std::fprintf(stderr, "Try 'mosaic --help' for more information.\n");
        return 0;
    }
    if (args.tint_join) {
        args.elevation_inputs.assign(args.inputs.begin() + static_cast<std::ptrdiff_t>(grid_size), args.inputs.end());
        args.inputs.resize(grid_size);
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

// The palette of the tint, read as tint reads it.
int tint_palette_read(const MosaicArgs& args, TintLayer& layer)
{
    RasterImage palette;
    if (!raster_read(args.palette, palette)) {
        std::fprintf(stderr, "mosaic: cannot read the palette \"%s\" as a 24-bit uncompressed TGA raster\n",
                     args.palette);
        return MOSAIC_INPUT;
    }
    if (!color_table_make(palette, args.palette, layer.colors)) return MOSAIC_INPUT;
    layer.scale = color_scale_make(text_to_long(args.lower), text_to_long(args.upper),
                                   static_cast<std::int32_t>(layer.colors.size() / TGA_BYTES_PER_PIXEL));
    return MOSAIC_OK;
}

// The coloured elevations and the stretch of the tint, checked before the
// output is opened: --tint's elevation raster is read and coloured as tint
// reads and colours it (--tint-join's are coloured as they are joined),
// the mapping is warp's for eight zeros.
int tint_layer_make(const MosaicArgs& args, const MosaicGrid& grid, TintLayer& layer)
{
    const char* elevation_name = args.tint ? args.tint : args.tint_join;
    if (args.tint) {
        if (!input_regular_check(args.tint) || !raster_map(args.tint, layer.map, layer.read, layer.elevation)) {
            std::fprintf(stderr, "mosaic: cannot read \"%s\" as a 24-bit uncompressed TGA raster\n", args.tint);
            return MOSAIC_INPUT;
        }
        const std::size_t size =
            static_cast<std::size_t>(layer.elevation.header.width) * TGA_BYTES_PER_PIXEL * layer.elevation.header.height;
        try {
            layer.pixels = PixelBuffer(size);
        } catch (const std::bad_alloc&) {
            return memory_print();
        }
        colorized_rows(layer.elevation, layer.colors, layer.scale, layer.pixels.data(),
                       row_stream_threads(static_cast<std::int64_t>(size)));
    }
    const TGAFILEHEADER& header = layer.elevation.header;
    const std::size_t row_bytes = static_cast<std::size_t>(header.width) * TGA_BYTES_PER_PIXEL;
    // tint's output: the elevations' header without its ID field.
    layer.colored.header = header;
    layer.colored.header.id_length = 0;
    layer.colored.pixels = layer.pixels.data();
    layer.colored.row_stride = row_bytes;
    WarpParams params = {};
    params.width = static_cast<std::int32_t>(grid.width);
    params.height = static_cast<std::int32_t>(grid.height);
    if (!mapping_fit(default_corners_apply(params, layer.colored.header), layer.mapping)) {
        std::fprintf(stderr, "mosaic: the tinted \"%s\" cannot be stretched to %u x %u pixels\n", elevation_name,
                     static_cast<unsigned>(grid.width), static_cast<unsigned>(grid.height));
        return MOSAIC_SIZES;
    }
    return MOSAIC_OK;
}

// What every band of the join reads: the grid, where each grid row starts
// among the output rows (stored from the bottom, so the southern grid row
// first), the layer's rule, and the first failure any band met.
struct JoinPlan {
    JoinPlan(const MosaicArgs& a, const MosaicGrid& g) : args(a), grid(g) {}
    const MosaicArgs& args;
    const MosaicGrid& grid;
    std::size_t row_bytes = 0;
    std::vector<std::uint32_t> row_start;    // per grid row j, its first output row
    std::vector<std::size_t> column_start;   // per grid column i, its first byte in a row
    bool merge = false;
    MergeKernel kernel = MERGE_BY_TABLE;
    std::vector<unsigned char> table;
    std::atomic<int> failed{MOSAIC_OK};
    std::atomic<int> printed{0};
};

// Records a band's failure; the first one's message is printed.
void join_fail(JoinPlan& plan, int status, const std::string& path)
{
    int expected = MOSAIC_OK;
    plan.failed.compare_exchange_strong(expected, status);
    if (plan.printed.exchange(1)) return;
    if (status == MOSAIC_MEMORY) {
        memory_print();
    } else {
        std::fprintf(stderr, "mosaic: cannot read \"%s\"\n", path.c_str());
    }
}

// Output rows [y0, y1), all in grid row j, into the band's pixels from
// its first row `first`: each raster of the grid row read at its stored
// rows (the picture's rows from the bottom, or from the top for a raster
// stored top row first) with one positioned read.
int grid_rows_join(JoinPlan& plan, int j, std::uint32_t y0, std::uint32_t y1, std::int32_t first,
                   unsigned char* pixels, std::vector<unsigned char>& rows)
{
    const std::uint32_t height = plan.grid.heights[static_cast<std::size_t>(j)];
    const std::uint32_t p0 = y0 - plan.row_start[static_cast<std::size_t>(j)];
    const std::uint32_t count = y1 - y0;
    for (int i = 0; i < plan.args.columns; ++i) {
        MosaicInput input;
        input.path = plan.args.inputs[static_cast<std::size_t>(j) * plan.args.columns + i];
        const std::uint32_t width = plan.grid.widths[static_cast<std::size_t>(i)];
        if (!file_is_pipe(input.path.c_str()) && raster_open(input.path.c_str(), input.header, input.file) &&
            tga_header_supported(input.header) && input.header.width == width && input.header.height == height) {
            const bool top_first = (input.header.image_descriptor & TGA_TOP_FIRST) != 0;
            const std::size_t in_bytes = static_cast<std::size_t>(width) * TGA_BYTES_PER_PIXEL;
            const std::uint32_t stored = top_first ? height - p0 - count : p0;
            try {
                rows.resize(in_bytes * count);
            } catch (const std::bad_alloc&) {
                join_fail(plan, MOSAIC_MEMORY, input.path);
                return 0;
            }
            if (file_read_at(input.file.get(), TGA_HEADER_SIZE + static_cast<std::int64_t>(stored) * in_bytes,
                             rows.data(), rows.size())) {
                for (std::uint32_t r = 0; r < count; ++r) {
                    const std::uint32_t at = top_first ? count - 1 - r : r;
                    std::memcpy(pixels + static_cast<std::size_t>(y0 + r - first) * plan.row_bytes +
                                    plan.column_start[static_cast<std::size_t>(i)],
                                rows.data() + static_cast<std::size_t>(at) * in_bytes, in_bytes);
                }
                continue;
            }
        }
        join_fail(plan, MOSAIC_INPUT, input.path);
        return 0;
    }
    return 1;
}

// One band of output rows joined from the grid rows it crosses, then merged
// with the band's layer rows when there is a layer.
void band_join(JoinPlan& plan, RowBand& band)
{
    if (plan.failed.load() != MOSAIC_OK) return;
    // The rows read from one raster, kept from band to band on each thread.
    thread_local std::vector<unsigned char> rows;
    std::uint32_t y = static_cast<std::uint32_t>(band.first_row);
    const std::uint32_t end = y + static_cast<std::uint32_t>(band.rows);
    // The southern grid row is the last; its rows come first.
    int j = plan.args.rows - 1;
    while (j > 0 && y >= plan.row_start[static_cast<std::size_t>(j)] + plan.grid.heights[static_cast<std::size_t>(j)]) {
        --j;
    }
    for (; y < end; --j) {
        const std::uint32_t stop =
            std::min(end, plan.row_start[static_cast<std::size_t>(j)] + plan.grid.heights[static_cast<std::size_t>(j)]);
        if (!grid_rows_join(plan, j, y, stop, band.first_row, band.pixels, rows)) return;
        y = stop;
    }
    if (plan.merge) {
        merge_block(plan.kernel, plan.table, band.pixels, band.input, band.pixels,
                    static_cast<std::size_t>(band.rows) * plan.row_bytes);
    }
}

// The stretched tint's bands as warp makes them, on a thread of their own,
// handed in order to the join's reading step: at most `room` bands wait.
struct TintBands {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<unsigned char>> ready;
    std::size_t room = 1;
    bool closed = false;  // the join stopped: warp stops too
    bool ended = false;   // warp made its last band, or stopped
};

int tint_band_put(TintBands& bands, const RowBand& band, std::size_t row_bytes)
{
    std::vector<unsigned char> rows(band.pixels, band.pixels + static_cast<std::size_t>(band.rows) * row_bytes);
    std::unique_lock<std::mutex> hold(bands.lock);
    bands.changed.wait(hold, [&] { return bands.closed || bands.ready.size() < bands.room; });
    if (bands.closed) return 0;
    bands.ready.push_back(std::move(rows));
    bands.changed.notify_all();
    return 1;
}

int tint_band_take(TintBands& bands, RowBand& band, std::size_t row_bytes)
{
    std::unique_lock<std::mutex> hold(bands.lock);
    bands.changed.wait(hold, [&] { return !bands.ready.empty() || bands.ended; });
    if (bands.ready.empty()) return 0;
    std::vector<unsigned char> rows = std::move(bands.ready.front());
    bands.ready.pop_front();
    bands.changed.notify_all();
    hold.unlock();
    if (rows.size() != static_cast<std::size_t>(band.rows) * row_bytes) return 0;
    std::memcpy(band.input, rows.data(), rows.size());
    return 1;
}

// Writes the output's header and every row: bands of rows joined (and
// merged with the layer's rows of the same file position, when there is a
// layer: a file, or the stretched tint as warp makes it) on worker threads,
// handed to band_done there when it is given, and written in order.  The
// output's own errors stop the pass and are reported by output_close.
int rows_join(const MosaicArgs& args, const MosaicGrid& grid, MosaicInput* layer, const TintLayer* tint,
              std::FILE* output, const std::function<void(const RowBand&)>& band_done = nullptr)
{
    JoinPlan plan(args, grid);
    plan.row_bytes = static_cast<std::size_t>(grid.width) * TGA_BYTES_PER_PIXEL;
    const std::size_t row_bytes = plan.row_bytes;
    try {
        plan.row_start.assign(static_cast<std::size_t>(args.rows), 0);
        std::uint32_t start = 0;
        for (int j = args.rows - 1; j >= 0; --j) {
            plan.row_start[static_cast<std::size_t>(j)] = start;
            start += grid.heights[static_cast<std::size_t>(j)];
        }
        std::size_t at = 0;
        for (std::uint32_t width : grid.widths) {
            plan.column_start.push_back(at);
            at += static_cast<std::size_t>(width) * TGA_BYTES_PER_PIXEL;
        }
        if (layer || tint) {
            BlendRule rule = {BLEND_ADD, 0.0, 0.0};
            mosaic_operator_parse(args.op, rule);
            plan.table = merge_table_build(rule);
            plan.kernel = merge_kernel_choose(plan.table);
            plan.merge = true;
        }
    } catch (const std::bad_alloc&) {
        return memory_print();
    }
    if (!raster_write_header(raster_make_header(static_cast<std::int32_t>(grid.width),
                                                static_cast<std::int32_t>(grid.height)),
                             output)) {
        return MOSAIC_WRITE;
    }
    const int threads = row_stream_threads(static_cast<std::int64_t>(row_bytes) * grid.height);
    const std::int32_t band_rows = row_stream_band_rows(row_bytes);
    RowStream stream = {static_cast<std::int32_t>(grid.height), row_bytes, plan.merge ? row_bytes : 0, threads,
                        band_rows, layer != nullptr};
    std::function<int(RowBand&)> read;
    if (layer) {
        // The layer is paired by file position, as blend pairs its inputs:
        // its stored rows are taken in file order.
        read = [&](RowBand& band) {
            const std::size_t size = static_cast<std::size_t>(band.rows) * row_bytes;
            if (size == 0 || file_read_at(layer->file.get(), TGA_HEADER_SIZE + band.first_row * static_cast<std::int64_t>(row_bytes),
                                          band.input, size)) {
                return 1;
            }
            join_fail(plan, MOSAIC_INPUT, layer->path);
            return 0;
        };
    }
    TintBands bands;
    bands.room = static_cast<std::size_t>(2 * threads);
    std::thread stretch;
    if (tint) {
        read = [&](RowBand& band) {
            if (tint_band_take(bands, band, row_bytes)) return 1;
            join_fail(plan, MOSAIC_MEMORY, "");
            return 0;
        };
        try {
            stretch = std::thread([&] {
                try {
                    resample_stream(tint->colored, tint->mapping, static_cast<std::int32_t>(grid.width),
                                    static_cast<std::int32_t>(grid.height), threads, band_rows,
                                    [&](const RowBand& band) { return tint_band_put(bands, band, row_bytes); });
                } catch (const std::bad_alloc&) {
                }
                std::lock_guard<std::mutex> hold(bands.lock);
                bands.ended = true;
                bands.changed.notify_all();
            });
        } catch (const std::system_error&) {
            return memory_print();
        }
    }
    try {
        row_stream_run(
            stream, read,
            [&](RowBand& band) {
                band_join(plan, band);
                if (band_done && plan.failed.load() == MOSAIC_OK) band_done(band);
            },
            [&](const RowBand& band) {
                return plan.failed.load() == MOSAIC_OK && row_band_write(band, row_bytes, output);
            });
    } catch (const std::bad_alloc&) {
        join_fail(plan, MOSAIC_MEMORY, "");
    }
    if (stretch.joinable()) {
        {
            std::lock_guard<std::mutex> hold(bands.lock);
            bands.closed = true;
            bands.changed.notify_all();
        }
        stretch.join();
    }
    // A pass that stopped without a failure of its own stopped at a write:
    // the output's error, which output_close reports.
    return plan.failed.load();
}

// --tint-join: the elevation rasters joined into their output, which stays
// open until the texture is written too, each band coloured for the tint on
// the worker that joined it.
int elevation_join(const MosaicArgs& args, TintLayer& layer, FilePtr& output)
{
    MosaicArgs elevation;
    elevation.columns = args.columns;
    elevation.rows = args.rows;
    elevation.inputs = args.elevation_inputs;
    MosaicGrid grid;
    if (int status = grid_read(elevation, grid)) return status;
    const std::size_t row_bytes = static_cast<std::size_t>(grid.width) * TGA_BYTES_PER_PIXEL;
    try {
        layer.pixels = PixelBuffer(row_bytes * grid.height);
    } catch (const std::bad_alloc&) {
        return memory_print();
    }
    if (!output_open(args.tint_join, "wb", output)) return MOSAIC_OUTPUT_OPEN;
    std::setvbuf(output.get(), nullptr, _IOFBF, OUTPUT_BUFFER_SIZE);
    const RowColoring coloring = row_coloring_make(layer.colors, layer.scale, static_cast<std::int32_t>(grid.width));
    auto color = [&](const RowBand& band) {
        rows_colorize(coloring, band.pixels, row_bytes,
                      layer.pixels.data() + static_cast<std::size_t>(band.first_row) * row_bytes, band.rows);
    };
    int status = rows_join(elevation, grid, nullptr, nullptr, output.get(), color);
    // Its write errors show now, before the texture is made.
    if (status == MOSAIC_OK && (std::fflush(output.get()) != 0 || std::ferror(output.get()))) status = MOSAIC_WRITE;
    if (status == MOSAIC_WRITE) output_close(args.tint_join, output, 0);
    if (status != MOSAIC_OK) return status;
    layer.elevation = RasterView{raster_make_header(static_cast<std::int32_t>(grid.width),
                                                    static_cast<std::int32_t>(grid.height)),
                                 nullptr, row_bytes};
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
    return 1;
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
    FilePtr elevation_output{nullptr, std::fclose};
    const bool tinted = args.tint || args.tint_join;
    if (tinted) {
        if (int status = tint_palette_read(args, tint)) return status;
    }
    if (args.tint_join) {
        if (int status = elevation_join(args, tint, elevation_output)) return status;
    }
    if (tinted) {
        if (int status = tint_layer_make(args, grid, tint)) return status;
    }
    FilePtr output{nullptr, std::fclose};
    if (!output_open(args.output, "wb", output)) return MOSAIC_OUTPUT_OPEN;
    std::setvbuf(output.get(), nullptr, _IOFBF, OUTPUT_BUFFER_SIZE);
    const int status = rows_join(args, grid, args.layer ? &layer : nullptr, tinted ? &tint : nullptr, output.get());
    if (status != MOSAIC_OK && status != MOSAIC_WRITE) return status;
    if (!output_close(args.output, output, status == MOSAIC_OK)) return MOSAIC_WRITE;
    // The joined elevations take their name after the texture.
    if (args.tint_join && !output_close(args.tint_join, elevation_output, 1)) return MOSAIC_WRITE;
    return status;
}
