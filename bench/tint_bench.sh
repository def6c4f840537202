#!/usr/bin/env bash
# tint_bench.sh [build dir] -- times the colouring of a 10000 x 10000
# elevation raster by tint against reading and writing its bytes once and
# against gdaldem color-relief with an equivalent nearest-entry colour
# table, and prints the figures side by side.
#
# The build dir (default build/release) holds bin/tint and
# bench/bench_tint_input of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
. "$top/bench/bench_common.sh"
runs=${TINT_BENCH_RUNS:-3}
size=10000
minimum=0
maximum=8192
colors=256

"$top/scripts/setup.sh" gdal-bin

tint=$build/bin/tint
generator=$build/bench/bench_tint_input
bench_programs_check "$build" tint bench_tint_input

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$generator" . $size $size $minimum $maximum $colors
load=$(cut -d' ' -f1-3 /proc/loadavg)
# The raw elevations as an ENVI grid, which gdaldem reads directly.
bench_envi_header $size > elevation.hdr


copy_once() { cat elevation.tga > copy.tga; }
tint_once() { "$tint" elevation.tga palette.tga color.tga $minimum $maximum; }
gdaldem_once() {
  rm -f relief.tif
  gdaldem color-relief -q -nearest_color_entry elevation.raw colors.txt relief.tif
}

read -r copy_wall copy_cpu <<< "$(best_of copy_once)"
read -r tint_wall tint_cpu <<< "$(best_of tint_once)"
read -r gdal_wall gdal_cpu <<< "$(best_of gdaldem_once)"
[ "$(stat -c %s color.tga)" -eq "$(stat -c %s elevation.tga)" ] || { echo "tint_bench: tint wrote a wrong size" >&2; exit 1; }
[ -s relief.tif ] || { echo "tint_bench: gdaldem wrote no output:" >&2; cat run.err >&2; exit 1; }
rm -f copy.tga color.tga relief.tif

megabytes=$(( $(stat -c %s elevation.tga) / 1000000 ))
echo "tint benchmark: $size x $size elevation raster ($megabytes MB), $colors colours, best of $runs runs"
echo "  load average before the runs: $load"
awk -v cw="$copy_wall" -v cc="$copy_cpu" -v tw="$tint_wall" -v tc="$tint_cpu" \
    -v gw="$gdal_wall" -v gc="$gdal_cpu" 'BEGIN {
  printf "  %-50s %9s %9s  %s\n", "run", "wall s", "cpu s", "wall compared"
  printf "  %-50s %9.3f %9.3f  %s\n", "read and write the bytes once (cat in > out)", cw, cc, "1.00 x copy"
  printf "  %-50s %9.3f %9.3f  %.2f x copy\n", "tint", tw, tc, tw / cw
  printf "  %-50s %9.3f %9.3f  %.1f x tint\n", "gdaldem color-relief -nearest_color_entry", gw, gc, gw / tw
  printf "goal: tint within 3 x copy: %s (%.2f x); gdaldem at least 5 x tint: %s (%.1f x)\n",
         (tw <= 3 * cw ? "met" : "NOT met"), tw / cw, (gw >= 5 * tw ? "met" : "NOT met"), gw / tw
}'
