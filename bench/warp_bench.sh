#!/usr/bin/env bash
# warp_bench.sh [BUILD_DIR] -- times warp's rectification of rasters of
# 4000 x 4000 and 10000 x 10000 pixels (BENCH_SIZES) against the floor, a
# plain copy of the same bytes (cat in > out), and against the peers
# gdalwarp -order 1 and ImageMagick's -distort Bilinear, both with all
# threads and nearest-neighbour sampling, with the same control points;
# warp runs with one thread and with its own number of threads.  Prints per
# size the wall and cpu seconds, the peak memory and the ratios, with the
# load average.
#
# BUILD_DIR (default build/release) holds bin/warp and
# bench/bench_warp_input of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_common.sh"
build=$(bench_build_dir warp "$@")
runs=${WARP_BENCH_RUNS:-3}
sizes=${BENCH_SIZES:-4000 10000}

"$top/scripts/setup.sh" imagemagick gdal-bin time

warp=$build/bin/warp
generator=$build/bench/bench_warp_input
bench_programs_check "$build" warp bench_warp_input
if command -v magick > /dev/null; then imagemagick=(magick); else imagemagick=(/usr/bin/convert); fi

work=$(bench_scratch warp-bench)
trap 'rm -rf "$work"' EXIT
cd "$work"

# ImageMagick's system policy caps a picture at 128 megapixels and its pixel
# cache at 1 GiB of disk; this run's own policy lets 10000 x 10000 stay in
# memory.
cat > policy.xml <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="32GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH=$work
threads=$(nproc)

for size in $sizes; do
  "$generator" in.tga "$size" "$size"
  # A mild skew and rotation: the input positions of the output's corners.
  corners=(150 120 $((size - 130)) 40 60 $((size - 90)) $((size - 70)) $((size - 200)))
  read -r xul yul xur yur xll yll xlr ylr <<< "${corners[*]}"
  im_points="$xul,$yul 0,0  $xur,$yur $size,0  $xll,$yll 0,$size  $xlr,$ylr $size,$size"
  # GDAL takes the control points as ground control points of the input:
  # pixel, line and the output position they go to (y up, as a map's).
  gdal_translate -q -of VRT -gcp "$xul" "$yul" 0 "$size" -gcp "$xur" "$yur" "$size" "$size" \
    -gcp "$xll" "$yll" 0 0 -gcp "$xlr" "$ylr" "$size" 0 in.tga gcps.vrt

  copy_once() { cat in.tga > copy.tga; }
  warp_threads() { "$warp" in.tga out.tga "${corners[@]}" "$size" "$size"; }
  warp_one() { SCENERY_THREADS=1 "$warp" in.tga out1.tga "${corners[@]}" "$size" "$size"; }
  gdalwarp_once() {
    rm -f gdal.envi
    gdalwarp -q -order 1 -r near -ts "$size" "$size" -multi -wo NUM_THREADS=ALL_CPUS -of ENVI gcps.vrt gdal.envi
  }
  imagemagick_once() {
    "${imagemagick[@]}" in.tga -filter point -interpolate nearest -distort Bilinear "$im_points" im.tga
  }

  load=$(cut -d' ' -f1-3 /proc/loadavg)
  read -r copy_wall copy_cpu <<< "$(best_of copy_once)"
  read -r warp_wall warp_cpu <<< "$(best_of warp_threads)"
  read -r warp1_wall warp1_cpu <<< "$(best_of warp_one)"
  read -r gdal_wall gdal_cpu <<< "$(best_of gdalwarp_once)"
  read -r im_wall im_cpu <<< "$(best_of imagemagick_once)"
  # An output of the wrong size means the run timed was not a rectification;
  # the thread count must not change a byte.
  [ "$(stat -c %s out.tga)" -eq "$(stat -c %s in.tga)" ] || { echo "warp_bench: warp wrote a wrong size" >&2; exit 1; }
  cmp -s out.tga out1.tga || { echo "warp_bench: one thread and all threads differ" >&2; exit 1; }
  for output in gdal.envi im.tga; do
    [ -s "$output" ] || { echo "warp_bench: a peer wrote no $output:" >&2; cat run.err >&2; exit 1; }
  done
  copy_peak=$(peak_kb cat in.tga)
  warp_peak=$(peak_kb "$warp" in.tga out.tga "${corners[@]}" "$size" "$size")
  warp1_peak=$(SCENERY_THREADS=1 peak_kb "$warp" in.tga out1.tga "${corners[@]}" "$size" "$size")
  gdal_peak=$(peak_kb gdalwarp -q -order 1 -r near -ts "$size" "$size" -multi -wo NUM_THREADS=ALL_CPUS -of ENVI -overwrite gcps.vrt gdal.envi)
  im_peak=$(peak_kb "${imagemagick[@]}" in.tga -filter point -interpolate nearest -distort Bilinear "$im_points" im.tga)
  input_kb=$(( $(stat -c %s in.tga) / 1024 ))

  echo "warp benchmark: $size x $size raster ($((input_kb / 1024)) MiB), best of $runs runs, $threads processors"
  echo "  load average before the runs: $load"
  bench_header
  bench_row "floor: plain copy of the file (cat in > out)" "$copy_wall" "$copy_cpu" "$copy_peak" "$copy_wall"
  bench_row "warp, its own threads" "$warp_wall" "$warp_cpu" "$warp_peak" "$copy_wall"
  bench_row "warp, one thread" "$warp1_wall" "$warp1_cpu" "$warp1_peak" "$copy_wall"
  bench_row "gdalwarp -order 1 -r near, all threads" "$gdal_wall" "$gdal_cpu" "$gdal_peak" "$copy_wall"
  bench_row "ImageMagick -distort Bilinear, all threads" "$im_wall" "$im_cpu" "$im_peak" "$copy_wall"
  awk -v cw="$copy_wall" -v ww="$warp_wall" -v gw="$gdal_wall" -v iw="$im_wall" -v wp="$warp_peak" -v in_kb="$input_kb" 'BEGIN {
    printf "goal: warp at most 1.5 x the floor: %s (%.2f x)\n", (ww <= 1.5 * cw ? "met" : "NOT met"), ww / cw
    printf "goal: gdalwarp at least 5 x warp: %s (%.1f x); ImageMagick at least 5 x warp: %s (%.1f x)\n",
           (gw >= 5 * ww ? "met" : "NOT met"), gw / ww, (iw >= 5 * ww ? "met" : "NOT met"), iw / ww
    printf "goal: warp peak memory at most its input plus a few MiB: %s (%d KiB over the input)\n",
           (wp <= in_kb + 16384 ? "met" : "NOT met"), wp - in_kb
  }'
  rm -f in.tga out.tga out1.tga copy.tga gdal.envi gdal.hdr gdal.envi.aux.xml im.tga gcps.vrt
done
