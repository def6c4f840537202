// warp.h -- four-point rectification of a 24-bit raster.
//
// warp input output xUL yUL xUR yUR xLL yLL xLR yLR nWidth nHeight
//
// The four control points are the input positions that become the corners
// of an output raster of nWidth x nHeight pixels.  The mapping is bilinear
// in the output coordinates (u, v):
//
//   X = u*a + v*(u*c + b) + d            source column: X + 0.5, truncated
//   Y = (u + 0.5)*e + v*(u*g + f) + h    source row: (Hin - Y) + 0.5, truncated
//
// with u = j for output column j and v = Hout - i for stored output row i.
// Its coefficients come from two 4 x 4 linear systems through
// solve_linear_system.  Every output pixel copies one input pixel whole; a
// position outside the input repeats the most recent colour read inside.
#ifndef WARP_WARP_H
#define WARP_WARP_H

#include "raster.h"
#include "row_stream.h"

#include <cstdint>
#include <cstdio>
#include <functional>

// Exit codes, in the order the checks run.
enum WarpExit {
    WARP_OK = 0,            // output written
    WARP_USAGE = 10,             // not twelve arguments, or nWidth / nHeight
                                 // negative or above 65535
    WARP_CANNOT_READ_INPUT = 2,  // the input raster cannot be loaded
    WARP_NOT_RECTIFIED = 0,      // indefinite x or y system: nothing written,
                                 // and the batch job goes on with the file as
                                 // it was (the output is made band by band, so
                                 // it needs no memory of its own size)
    WARP_CANNOT_OPEN_OUTPUT = 1, // the output file cannot be opened
    WARP_CANNOT_WRITE_OUTPUT = 3, // writing or closing the output failed
    WARP_TOO_LARGE = 4           // nWidth x nHeight above raster_pixel_limit:
                                 // nothing written
};

// A divisor whose magnitude is below this counts as zero.
constexpr double PIVOT_EPSILON = 1e-12;
// The number of unknowns of each of warp's systems: a, b, c, d or e, f, g, h.
constexpr int MAPPING_UNKNOWNS = 4;
// The largest output width or height a header can hold.
constexpr std::int32_t MAX_OUTPUT_SIZE = 65535;

// The ten numbers of the command line.
struct WarpParams {
    std::int32_t x_ul, y_ul;
    std::int32_t x_ur, y_ur;
    std::int32_t x_ll, y_ll;
    std::int32_t x_lr, y_lr;
    std::int32_t width;   // nWidth, W
    std::int32_t height;  // nHeight, H
};

// The coefficients of the two mappings.
struct Mapping {
    double a, b, c, d;  // X = u*a + v*(u*c + b) + d
    double e, f, g, h;  // Y = (u + 0.5)*e + v*(u*g + f) + h
};

// Gaussian elimination with partial pivoting and back substitution on the
// n x (n + 1) augmented matrix (row by row, changed in place).  Writes all n
// values of solution.  The solver never fails: what it returns is its
// indefinite-solution flag, 1 when a divisor below PIVOT_EPSILON had to be
// replaced (the solution is then not determined), 0 otherwise.
int solve_linear_system(std::int32_t n, double* matrix, double* solution);

// The eight coordinates of params, or the input's corners when all eight
// are 0.
WarpParams default_corners_apply(const WarpParams& params, const TGAFILEHEADER& input);

// Solves the x and the y system; prints "Indefinite solution in x/y." and
// returns 0 when either system's solution is indefinite.
int mapping_fit(const WarpParams& params, Mapping& mapping);

// Makes the W x H output rows of input through mapping band by band (of
// band_rows rows, 0 for the usual size) on threads workers and hands the
// finished bands to write in row order; the bytes are the same for every
// number of threads and every band size.  1, or 0 when a write failed.
int resample_stream(const RasterView& input, const Mapping& mapping, std::int32_t width, std::int32_t height,
                    int threads, std::int32_t band_rows, const std::function<int(const RowBand&)>& write);

// Fills every pixel of output (already made, of its final size) from input
// through resample_stream, on warp's own number of threads: the rectified
// raster in memory, for a caller that works on it (quadjob).
void resample(const RasterImage& input, const Mapping& mapping, RasterImage& output);

// Makes the W x H output of params through the fitted mapping, a copy of
// the input's header with the new width and height (and no ID field), and
// writes it to file:
// the header, then the rows band by band as they are made.  1 when every
// write succeeded.
int rectify(const RasterView& input, const WarpParams& params, const Mapping& mapping, std::FILE* file);

int warp_main(int argc, char** argv);

#endif
