#!/usr/bin/env bash
# quadjob_bench.sh [BUILD_DIR] -- times quadjob making a job from a 1-degree
# DEM of 3601 x 3601 posts (1 arc-second) and a 10000 x 10000 RGB GeoTIFF
# photo in UTM zone 16, against the peer gdalwarp doing the same
# reprojection and crop alone: the photo onto the GIF's grid (the DEM's
# corners with a margin of 4 pixels, 1 arc-second pixels), bilinear, with
# the same threads.  quadjob does that and more: it reads the DEM with
# relief's reader, reduces the photo to 256 colours, writes the GIF, copies
# the DEM.  Prints wall and cpu seconds, the peak memory and the ratio, with
# the load average; the goal is quadjob within 2x of gdalwarp.
#
# BUILD_DIR (default build/release) holds bin/quadjob and
# bench/bench_relief_terrain of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_common.sh"
build=$(bench_build_dir quadjob "$@")
runs=${QUADJOB_BENCH_RUNS:-3}

"$top/scripts/setup.sh" gdal-bin time

quadjob=$build/bin/quadjob
terrain=$build/bench/bench_relief_terrain
bench_programs_check "$build" quadjob bench_relief_terrain

work=$(bench_scratch quadjob-bench)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

# The DEM: the benchmark terrain of 85-84 W, 36-37 N at 1 arc-second.
"$terrain" 3601 terrain.bil
gdal_translate -q -a_srs EPSG:4326 terrain.bil terrain.tif
gdal_translate -q -of USGSDEM -co PRODUCER="quadjob benchmark" -co INTERNALNAME=BENCH terrain.tif area.dem
# The photo: the terrain's shading in three bands, in UTM zone 16, 10000 x
# 10000 pixels over the cell and a margin.
gdaldem hillshade -q -compute_edges terrain.tif shade.tif
gdalwarp -q -t_srs EPSG:32616 -te 674000 3982000 774000 4102000 -ts 10000 10000 -r bilinear shade.tif shade_utm.tif
gdal_translate -q -b 1 -b 1 -b 1 -co TILED=YES shade_utm.tif photo.tif
rm -f terrain.bil terrain.hdr terrain.tif shade.tif shade_utm.tif
cat area.dem photo.tif > /dev/null

threads=$(nproc)
[ "$threads" -gt 4 ] && threads=4
# The GIF's grid: 1 arc-second pixels, a DEM post on each pixel's centre,
# 4 pixels beyond the corner posts (see quadjob's gif_grid_make).
margin=$(awk 'BEGIN { printf "%.9f", 4.5 / 3600 }')
te=$(awk -v m="$margin" 'BEGIN { printf "%.9f %.9f %.9f %.9f", -85 - m, 36 - m, -84 + m, 37 + m }')

quadjob_once() { rm -rf job; SCENERY_THREADS=$threads "$quadjob" area.dem photo.tif job; }
# shellcheck disable=SC2086
gdalwarp_once() {
  gdalwarp -q -overwrite -t_srs EPSG:4326 -te $te -ts 3609 3609 -r bilinear -multi \
    -wo NUM_THREADS=$threads photo.tif out.tif
}

echo "quadjob benchmark: medians of $((runs < 5 ? 5 : runs)) interleaved runs, wall s (cpu s), peak resident KiB; $threads threads"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
quadjob_once > quadjob.log
grep -q "onto a 3609 x 3609 GIF" quadjob.log || { echo "quadjob made another grid:" >&2; cat quadjob.log >&2; exit 1; }
read -r q_wall q_cpu g_wall g_cpu <<< "$(median_of_each quadjob_once gdalwarp_once)"
q_kb=$(peak_kb env SCENERY_THREADS=$threads "$quadjob" area.dem photo.tif job2)
g_kb=$(peak_kb gdalwarp -q -overwrite -t_srs EPSG:4326 -te $te -ts 3609 3609 -r bilinear -multi \
  -wo NUM_THREADS=$threads photo.tif out.tif)
printf '%-32s %10s %10s %12s\n' "" "wall s" "cpu s" "peak KiB"
printf '%-32s %10s %10s %12s\n' "quadjob (DEM 3601^2, photo 10000^2)" "$q_wall" "$q_cpu" "$q_kb"
printf '%-32s %10s %10s %12s\n' "gdalwarp (reprojection and crop)" "$g_wall" "$g_cpu" "$g_kb"
awk -v q="$q_wall" -v g="$g_wall" 'BEGIN { printf "quadjob / gdalwarp: %.2fx wall (goal: within 2x)\n", q / g }'
