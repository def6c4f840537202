#!/usr/bin/env bash
# relief_bench.sh -- relief against its floor and its peer on one-degree DEMs.
#
# Makes a 1201 x 1201 (3 arc-seconds) and a 3601 x 3601 (1 arc-second) DEM
# of one deterministic terrain with GDAL's USGSDEM writer, then times, on
# the same file:
#   floor         cat in.dem > /dev/null; dd of=out.raw   (reading the DEM and
#                                                        writing the raster's
#                                                        bytes once)
#   relief        in.dem out.tga, with one thread (SCENERY_THREADS=1) and with
#                 all threads (SCENERY_THREADS unset: the processors, at most 4)
#   peer          gdal_translate -of ENVI in.dem out.envi (GDAL's reader and a
#                                                        raw band)
# and prints per size the median wall time (and its run's cpu time) of RUNS
# interleaved runs (default 7),
# the ratios (all threads; one thread in brackets), and the peak memory
# (resident set) of relief with all threads and of the peer, with the load
# average before and after.  The contenders take turns run by run, so a
# change of the machine's load falls on all of them alike.
#
# Usage: bench/relief_bench.sh [sizes...]      (default: 1201 3601)
# Environment: RUNS; RELIEF_BENCH_BUILD, a configured build folder to use
# instead of build/bench-relief; BENCH_TMP, the folder for the files
# (default /dev/shm when writable).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" gdal-bin time
. "$top/bench/bench_common.sh"

runs=${RUNS:-7}
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1201 3601)

build=${RELIEF_BENCH_BUILD:-$top/build/bench-relief}
if [ -z "${RELIEF_BENCH_BUILD:-}" ]; then
  mkdir -p "$(dirname "$build")"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCHAIN_TESTS=OFF > "$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
fi
cmake --build "$build" -j "$(nproc)" --target relief bench_relief_terrain > /dev/null
relief=$build/bin/relief
terrain=$build/bench/bench_relief_terrain

work=$(bench_scratch relief_bench)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

floor_once() {
  cat "$dem" > /dev/null
  dd if=/dev/zero of=out.raw bs="$raster_bytes" count=1 2> /dev/null
}
relief_once() { env -u SCENERY_THREADS "$relief" "$dem" out.tga; }
relief_alone() { SCENERY_THREADS=1 "$relief" "$dem" out.tga; }
gdal_once() { gdal_translate -q -of ENVI "$dem" out.envi; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

echo "relief benchmark: medians of $((runs < 5 ? 5 : runs)) interleaved runs, wall ms (cpu ms), peak resident KiB"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
row() { printf '%-11s %6s %15s %15s %15s %15s %15s %15s %10s %10s\n' "$@"; }
row "DEM posts" "DEM MB" "floor" "relief 1 thr" "relief all" "GDAL ENVI" "relief/floor" "GDAL/relief" \
  "relief KiB" "GDAL KiB"
row "" "" "" "" "" "" "all (1 thr)" "all (1 thr)" "" ""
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

  read -r floor_wall floor_cpu alone_wall alone_cpu relief_wall relief_cpu gdal_wall gdal_cpu \
    <<< "$(median_of_each floor_once relief_alone relief_once gdal_once)"
  relief_kb=$(peak_kb env -u SCENERY_THREADS "$relief" "$dem" out.tga)
  gdal_kb=$(peak_kb gdal_translate -q -of ENVI "$dem" out.envi)
  dem_mb=$(awk -v b="$(stat -c %s "$dem")" 'BEGIN { printf "%.1f", b / 1e6 }')
  row "$size x $size" "$dem_mb" \
    "$(ms "$floor_wall") ($(ms "$floor_cpu"))" "$(ms "$alone_wall") ($(ms "$alone_cpu"))" \
    "$(ms "$relief_wall") ($(ms "$relief_cpu"))" "$(ms "$gdal_wall") ($(ms "$gdal_cpu"))" \
    "$(ratio "$relief_wall" "$floor_wall") ($(ratio "$alone_wall" "$floor_wall"))" \
    "$(ratio "$gdal_wall" "$relief_wall") ($(ratio "$gdal_wall" "$alone_wall"))" "$relief_kb" "$gdal_kb"
  rm -f "$dem" "$dem.aux.xml" out.tga out.envi out.hdr out.envi.aux.xml out.raw
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "goals: relief/floor at most 3x; GDAL/relief at least 5x"
