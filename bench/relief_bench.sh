#!/usr/bin/env bash
# relief_bench.sh -- relief against its peers on one-degree DEMs.
#
# Makes a 1201 x 1201 (3 arc-seconds) and a 3601 x 3601 (1 arc-second) DEM
# of one deterministic terrain with GDAL's USGSDEM writer, then times, on
# the same file:
#   relief        in.dem out.tga
#   gdal_translate -of ENVI in.dem out.envi       (GDAL's reader and a raw band)
#   cat in.dem > /dev/null; dd of=out.raw          (reading the DEM and writing
#                                                   the raster's bytes once)
# Each figure is the best of RUNS runs (default 7), in milliseconds.
#
# Usage: bench/relief_bench.sh [sizes...]      (default: 1201 3601)
# Environment: RUNS; RELIEF_BENCH_BUILD, a configured build folder to use
# instead of build/bench-relief.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

runs=${RUNS:-7}
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1201 3601)

build=${RELIEF_BENCH_BUILD:-$top/build/bench-relief}
if [ -z "${RELIEF_BENCH_BUILD:-}" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCHAIN_TESTS=OFF > "$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
fi
cmake --build "$build" -j "$(nproc)" --target relief bench_relief_terrain > /dev/null
relief=$build/bin/relief
terrain=$build/bench/bench_relief_terrain

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

# The best wall time of $runs runs of a command, in milliseconds.
best_ms() {
  local best=""
  for _ in $(seq "$runs"); do
    local start=$EPOCHREALTIME
    "$@" > /dev/null 2>&1
    local end=$EPOCHREALTIME
    local ms
    ms=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    if [ -z "$best" ] || awk -v m="$ms" -v b="$best" 'BEGIN { exit !(m < b) }'; then best=$ms; fi
  done
  echo "$best"
}

read_and_write() {
  cat "$1" > /dev/null
  dd if=/dev/zero of=out.raw bs="$2" count=1 2> /dev/null
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
printf '%-11s %10s %10s %12s %12s %14s %14s\n' \
  "DEM posts" "DEM MB" "relief ms" "GDAL ENVI ms" "cat+dd ms" "GDAL / relief" "relief/cat+dd"
for size in "${sizes[@]}"; do
  "$terrain" "$size" "terrain_$size.bil"
  gdal_translate -q -a_srs EPSG:4326 "terrain_$size.bil" "terrain_$size.tif"
  gdal_translate -q -of USGSDEM -co PRODUCER="relief benchmark" \
    -co INTERNALNAME="BENCH-$size" "terrain_$size.tif" "in_$size.dem"
  rm -f "terrain_$size.bil" "terrain_$size.hdr" "terrain_$size.tif"

  dem="in_$size.dem"
  "$relief" "$dem" out.tga > /dev/null
  raster_bytes=$(stat -c %s out.tga)
  cat "$dem" > /dev/null  # in the page cache for every contender

  relief_ms=$(best_ms "$relief" "$dem" out.tga)
  gdal_ms=$(best_ms gdal_translate -q -of ENVI "$dem" out.envi)
  copy_ms=$(best_ms read_and_write "$dem" "$raster_bytes")
  dem_mb=$(awk -v b="$(stat -c %s "$dem")" 'BEGIN { printf "%.1f", b / 1e6 }')
  printf '%-11s %10s %10s %12s %12s %14s %14s\n' "$size x $size" "$dem_mb" "$relief_ms" "$gdal_ms" \
    "$copy_ms" "$(awk -v g="$gdal_ms" -v r="$relief_ms" 'BEGIN { printf "%.1fx", g / r }')" \
    "$(awk -v c="$copy_ms" -v r="$relief_ms" 'BEGIN { printf "%.2fx", r / c }')"
  rm -f "$dem" out.tga out.envi out.hdr out.raw
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "goals: GDAL / relief at least 5x; relief / (cat+dd) at most 3x"
