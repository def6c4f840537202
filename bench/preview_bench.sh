#!/usr/bin/env bash
# preview_bench.sh [build dir] -- times preview on a 4000 x 4000 elevation
# raster, alone and with a texture of the same size, against GDAL drawing
# the same grid as shaded relief coloured by elevation into a PNG
# (gdaldem hillshade and color-relief, then gdal_translate), and prints the
# figures side by side.  The goal: a preview in under a second.
#
# The build dir (default build/release) holds bin/preview and
# bench/bench_tint_input of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_common.sh"
build=$(bench_build_dir preview "$@")
runs=${PREVIEW_BENCH_RUNS:-3}
size=4000
minimum=0
maximum=2000

"$top/scripts/setup.sh" gdal-bin

preview=$build/bin/preview
generator=$build/bench/bench_tint_input
bench_programs_check "$build" preview bench_tint_input

work=$(bench_scratch preview_bench)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The elevation raster, and the same elevations as raw 16-bit integers for
# GDAL; any raster of the size serves as the texture.
"$generator" . $size $size $minimum $maximum 2
bench_envi_header $size > elevation.hdr
printf '%s\n' "$minimum 50 110 60" "$maximum 245 245 245" > ramp.txt
load=$(cut -d' ' -f1-3 /proc/loadavg)

relief_once() { "$preview" elevation.tga relief.png; }
texture_once() { "$preview" elevation.tga elevation.tga panels.png; }
gdal_once() {
  rm -f shade.tif colour.tif gdal.png
  gdaldem hillshade -q -s 1 -az 315 -alt 45 elevation.raw shade.tif
  gdaldem color-relief -q elevation.raw ramp.txt colour.tif
  gdal_translate -q -of PNG -outsize 800 800 colour.tif gdal.png
}

read -r relief_wall relief_cpu texture_wall texture_cpu gdal_wall gdal_cpu \
  <<< "$(median_of_each relief_once texture_once gdal_once)"
for picture in relief.png panels.png gdal.png; do
  [ -s "$picture" ] || { echo "preview_bench: $picture was not written:" >&2; cat run.err >&2; exit 1; }
done

megabytes=$(( $(stat -c %s elevation.tga) / 1000000 ))
echo "preview benchmark: $size x $size elevation raster ($megabytes MB), 800-pixel panels, medians of $((runs < 5 ? 5 : runs)) interleaved runs"
echo "  load average before the runs: $load"
awk -v rw="$relief_wall" -v rc="$relief_cpu" -v tw="$texture_wall" -v tc="$texture_cpu" \
    -v gw="$gdal_wall" -v gc="$gdal_cpu" 'BEGIN {
  printf "  %-58s %9s %9s\n", "run", "wall s", "cpu s"
  printf "  %-58s %9.3f %9.3f\n", "preview elevation.tga relief.png", rw, rc
  printf "  %-58s %9.3f %9.3f\n", "preview elevation.tga texture.tga panels.png (3 panels)", tw, tc
  printf "  %-58s %9.3f %9.3f\n", "gdaldem hillshade + color-relief, gdal_translate to PNG", gw, gc
  printf "goal: a preview in under a second: %s (relief %.2f s, with texture %.2f s)\n",
         (rw < 1 && tw < 1 ? "met" : "NOT met"), rw, tw
}'
