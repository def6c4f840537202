#!/usr/bin/env bash
# tint_bench.sh [build dir] -- times the colouring of a 10000 x 10000
# elevation raster by tint against reading and writing its bytes once and
# against gdaldem color-relief with an equivalent nearest-entry colour
# table, and prints the figures side by side.
#
# The build dir (default /work/main/build/release) holds bin/tint and
# bench/bench_tint_input of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-/work/main/build/release}
runs=${TINT_BENCH_RUNS:-3}
size=10000
minimum=0
maximum=8192
colors=256

"$top/scripts/setup.sh" gdal-bin

tint=$build/bin/tint
generator=$build/bench/bench_tint_input
for program in "$tint" "$generator"; do
  if [ ! -x "$program" ]; then
    echo "tint_bench: $program is missing; build it with" >&2
    echo "  cmake -S $top -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build --target tint bench_tint_input" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$generator" . $size $size $minimum $maximum $colors
# The raw elevations as an ENVI grid of 32-bit integers, little-endian,
# which gdaldem reads directly.
cat > elevation.hdr <<HEADER
ENVI
samples = $size
lines = $size
bands = 1
header offset = 0
file type = ENVI Standard
data type = 3
interleave = bsq
byte order = 0
HEADER

# best_of COMMAND...: the shortest wall-clock time of $runs runs, in seconds.
best_of() {
  local best="" start end elapsed
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    elapsed=$(( end - start ))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

copy_once() { cat elevation.tga > copy.tga; }
tint_once() { "$tint" elevation.tga palette.tga color.tga $minimum $maximum; }
gdaldem_once() {
  rm -f relief.tif
  gdaldem color-relief -q -nearest_color_entry elevation.raw colors.txt relief.tif
}

copy_time=$(best_of copy_once)
tint_time=$(best_of tint_once)
gdal_time=$(best_of gdaldem_once)
rm -f copy.tga color.tga relief.tif

megabytes=$(( $(stat -c %s elevation.tga) / 1000000 ))
echo "tint benchmark: $size x $size elevation raster ($megabytes MB), $colors colours, best of $runs runs, wall-clock seconds"
awk -v copy="$copy_time" -v tint="$tint_time" -v gdal="$gdal_time" 'BEGIN {
  printf "  %-52s %8s  %s\n", "run", "seconds", "compared"
  printf "  %-52s %8.3f  %s\n", "read and write the bytes once (cat in > out)", copy, "1.00 x copy"
  printf "  %-52s %8.3f  %.2f x copy\n", "tint", tint, tint / copy
  printf "  %-52s %8.3f  %.1f x tint\n", "gdaldem color-relief -nearest_color_entry (GTiff)", gdal, gdal / tint
  printf "goal: tint within 3 x copy: %s; gdaldem at least 5 x tint: %s\n",
         (tint <= 3 * copy ? "met" : "NOT met"), (gdal >= 5 * tint ? "met" : "NOT met")
}'
