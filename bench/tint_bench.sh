#!/usr/bin/env bash
# tint_bench.sh [BUILD_DIR] -- times the colouring of elevation rasters of
# 4000 x 4000 and 10000 x 10000 pixels (BENCH_SIZES) by tint against the
# floor, a plain copy of the same bytes (cat in > out), and against gdaldem
# color-relief with an equivalent nearest-entry colour table, fed the same
# elevations as a raw grid of 16-bit integers (the DEM's own type, gdaldem's
# fastest input); tint runs with one thread and with its own number of
# threads.  The contenders take turns run by run (A B A B ...) and each
# figure is the median of TINT_BENCH_RUNS runs (at least 5).  Prints per size
# the wall and cpu seconds, the peak memory and the ratios, with the load
# average.  BENCH_TMP chooses the folder of the files (default /dev/shm).
#
# BUILD_DIR (default build/release) holds bin/tint and
# bench/bench_tint_input of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_common.sh"
build=$(bench_build_dir tint "$@")
runs=${TINT_BENCH_RUNS:-5}
sizes=${BENCH_SIZES:-4000 10000}
minimum=0
maximum=8192
colors=256

"$top/scripts/setup.sh" gdal-bin time

tint=$build/bin/tint
generator=$build/bench/bench_tint_input
bench_programs_check "$build" tint bench_tint_input

work=$(bench_scratch tint-bench)
trap 'rm -rf "$work"' EXIT
cd "$work"
threads=$(nproc)

for size in $sizes; do
  "$generator" . "$size" "$size" $minimum $maximum $colors
  # The raw 16-bit elevations as an ENVI grid, which gdaldem reads directly.
  bench_envi_header "$size" > elevation.hdr

  copy_once() { cat elevation.tga > copy.tga; }
  tint_threads() { "$tint" elevation.tga palette.tga color.tga $minimum $maximum; }
  tint_one() { SCENERY_THREADS=1 "$tint" elevation.tga palette.tga color1.tga $minimum $maximum; }
  gdaldem_once() {
    rm -f relief.tif
    gdaldem color-relief -q -nearest_color_entry elevation.raw colors.txt relief.tif
  }

  load=$(cut -d' ' -f1-3 /proc/loadavg)
  read -r copy_wall copy_cpu tint_wall tint_cpu tint1_wall tint1_cpu gdal_wall gdal_cpu \
    <<< "$(median_of_each copy_once tint_threads tint_one gdaldem_once)"
  [ "$(stat -c %s color.tga)" -eq "$(stat -c %s elevation.tga)" ] || { echo "tint_bench: tint wrote a wrong size" >&2; exit 1; }
  cmp -s color.tga color1.tga || { echo "tint_bench: one thread and all threads differ" >&2; exit 1; }
  [ -s relief.tif ] || { echo "tint_bench: gdaldem wrote no output:" >&2; cat run.err >&2; exit 1; }
  copy_peak=$(peak_kb cat elevation.tga)
  tint_peak=$(peak_kb "$tint" elevation.tga palette.tga color.tga $minimum $maximum)
  tint1_peak=$(SCENERY_THREADS=1 peak_kb "$tint" elevation.tga palette.tga color1.tga $minimum $maximum)
  rm -f relief.tif
  gdal_peak=$(peak_kb gdaldem color-relief -q -nearest_color_entry elevation.raw colors.txt relief.tif)

  megabytes=$(( $(stat -c %s elevation.tga) / 1048576 ))
  echo "tint benchmark: $size x $size elevation raster ($megabytes MiB), $colors colours, median of $runs interleaved runs, $threads processors, files in $(dirname "$work")"
  echo "  load average before the runs: $load"
  bench_header
  bench_row "floor: plain copy of the file (cat in > out)" "$copy_wall" "$copy_cpu" "$copy_peak" "$copy_wall"
  bench_row "tint, its own threads" "$tint_wall" "$tint_cpu" "$tint_peak" "$copy_wall"
  bench_row "tint, one thread" "$tint1_wall" "$tint1_cpu" "$tint1_peak" "$copy_wall"
  bench_row "gdaldem color-relief -nearest_color_entry" "$gdal_wall" "$gdal_cpu" "$gdal_peak" "$copy_wall"
  awk -v cw="$copy_wall" -v tw="$tint_wall" -v gw="$gdal_wall" -v tp="$tint_peak" 'BEGIN {
    printf "goal: tint at most 1.5 x the floor: %s (%.2f x); gdaldem at least 3 x tint: %s (%.1f x)\n",
           (tw <= 1.5 * cw ? "met" : "NOT met"), tw / cw, (gw >= 3 * tw ? "met" : "NOT met"), gw / tw
    printf "goal: tint peak memory a few MiB: %s (%d KiB)\n", (tp <= 16384 ? "met" : "NOT met"), tp
  }'
  rm -f elevation.tga elevation.raw copy.tga color.tga color1.tga relief.tif
done
