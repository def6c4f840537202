#!/usr/bin/env bash
# warp_bench.sh [BUILD_DIR] -- times warp's rectification of rasters of
# 4000 x 4000 and 10000 x 10000 pixels (BENCH_SIZES) against the floor, a
# plain copy of the same bytes (cat in > out), and against the peers
# gdalwarp -order 1 and ImageMagick's -distort Bilinear, both with all
# threads and nearest-neighbour sampling, with the same control points;
# warp runs with one thread and with its own number of threads.
#
# Three geometries (WARP_BENCH_GEOMETRIES): "mild", a slight skew close to
# the identity; "rotation", the input turned by 90 degrees (every output row
# reads a column of the input, the worst case for memory order); "shear", a
# strong shear with a rotation of about 20 degrees.  gdalwarp reads the
# TGA's bytes in place through an ENVI header (its raw reader: faster than
# its TGA driver) and writes raw ENVI.  The contenders take turns run by run
# (A B A B ...) and each figure is the median of WARP_BENCH_RUNS runs (at
# least 5).  Prints per size and geometry the wall and cpu seconds, the peak
# memory and the ratios, with the load average.  BENCH_TMP chooses the folder
# of the files (default /dev/shm).
#
# BUILD_DIR (default build/release) holds bin/warp and
# bench/bench_warp_input of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_common.sh"
build=$(bench_build_dir warp "$@")
runs=${WARP_BENCH_RUNS:-5}
sizes=${BENCH_SIZES:-4000 10000}
geometries=${WARP_BENCH_GEOMETRIES:-mild rotation shear}

"$top/scripts/setup.sh" imagemagick gdal-bin time

warp=$build/bin/warp
generator=$build/bench/bench_warp_input
bench_programs_check "$build" warp bench_warp_input
if command -v magick > /dev/null; then imagemagick=(magick); else imagemagick=(/usr/bin/convert); fi

work=$(bench_scratch warp-bench)
trap 'rm -rf "$work"' EXIT
cd "$work"

bench_imagemagick_policy
threads=$(nproc)

# The input positions of the output's corners (upper left, upper right,
# lower left, lower right; x, y from the top) for a geometry and a size.
geometry_corners() {
  local s=$2
  case $1 in
    mild) echo 150 120 $((s - 130)) 40 60 $((s - 90)) $((s - 70)) $((s - 200)) ;;
    rotation) echo 0 "$s" 0 0 "$s" "$s" "$s" 0 ;;
    shear) echo $((s / 3)) 0 "$s" $((s / 3)) 0 $((s * 2 / 3)) $((s * 2 / 3)) "$s" ;;
  esac
}

for size in $sizes; do
  "$generator" in.tga "$size" "$size"
  # The same bytes for GDAL's raw reader: in.raw is the TGA file itself.
  ln -sf in.tga in.raw
  bench_envi_tga_header "$size" "$size" > in.hdr
  for geometry in $geometries; do
    read -r xul yul xur yur xll yll xlr ylr <<< "$(geometry_corners "$geometry" "$size")"
    corners=("$xul" "$yul" "$xur" "$yur" "$xll" "$yll" "$xlr" "$ylr")
    im_points="$xul,$yul 0,0  $xur,$yur $size,0  $xll,$yll 0,$size  $xlr,$ylr $size,$size"
    # GDAL takes the control points as ground control points of the input:
    # pixel, line and the output position they go to (y up, as a map's).
    # The TGA's rows are stored from the bottom, so GDAL's line of a
    # position y from the top is size - y.
    gdal_translate -q -of VRT -gcp "$xul" $((size - yul)) 0 "$size" -gcp "$xur" $((size - yur)) "$size" "$size" \
      -gcp "$xll" $((size - yll)) 0 0 -gcp "$xlr" $((size - ylr)) "$size" 0 in.raw gcps.vrt

    copy_once() { cat in.tga > copy.tga; }
    warp_threads() { "$warp" in.tga out.tga "${corners[@]}" "$size" "$size"; }
    warp_one() { SCENERY_THREADS=1 "$warp" in.tga out1.tga "${corners[@]}" "$size" "$size"; }
    gdalwarp_once() {
      rm -f gdal.envi gdal.hdr
      gdalwarp -q -order 1 -r near -ts "$size" "$size" -multi -wo NUM_THREADS=ALL_CPUS -of ENVI gcps.vrt gdal.envi
    }
    imagemagick_once() {
      "${imagemagick[@]}" in.tga -filter point -interpolate nearest -distort Bilinear "$im_points" im.tga
    }

    load=$(cut -d' ' -f1-3 /proc/loadavg)
    read -r copy_wall copy_cpu warp_wall warp_cpu warp1_wall warp1_cpu gdal_wall gdal_cpu im_wall im_cpu \
      <<< "$(median_of_each copy_once warp_threads warp_one gdalwarp_once imagemagick_once)"
    # An output of the wrong size means the run timed was not a
    # rectification; the thread count must not change a byte.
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
    input_kb=$(($(stat -c %s in.tga) / 1024))

    echo "warp benchmark: $size x $size raster ($((input_kb / 1024)) MiB), geometry $geometry, median of $runs interleaved runs, $threads processors, files in $(dirname "$work")"
    echo "  load average before the runs: $load"
    bench_header
    bench_row "floor: plain copy of the file (cat in > out)" "$copy_wall" "$copy_cpu" "$copy_peak" "$copy_wall"
    bench_row "warp, its own threads" "$warp_wall" "$warp_cpu" "$warp_peak" "$copy_wall"
    bench_row "warp, one thread" "$warp1_wall" "$warp1_cpu" "$warp1_peak" "$copy_wall"
    bench_row "gdalwarp -order 1 -r near -multi, all threads" "$gdal_wall" "$gdal_cpu" "$gdal_peak" "$copy_wall"
    bench_row "ImageMagick -distort Bilinear, all threads" "$im_wall" "$im_cpu" "$im_peak" "$copy_wall"
    awk -v cw="$copy_wall" -v ww="$warp_wall" -v gw="$gdal_wall" -v iw="$im_wall" -v wp="$warp_peak" -v in_kb="$input_kb" 'BEGIN {
      printf "goal: warp at most 1.5 x the floor: %s (%.2f x)\n", (ww <= 1.5 * cw ? "met" : "NOT met"), ww / cw
      best = (gw < iw ? gw : iw)
      printf "goal: the best peer at least 3 x warp: %s (gdalwarp %.1f x, ImageMagick %.1f x)\n",
             (best >= 3 * ww ? "met" : "NOT met"), gw / ww, iw / ww
      printf "goal: warp peak memory at most its input plus a few MiB: %s (%d KiB over the input)\n",
             (wp <= in_kb + 16384 ? "met" : "NOT met"), wp - in_kb
    }'
    rm -f out.tga out1.tga copy.tga gdal.envi gdal.hdr gdal.envi.aux.xml im.tga gcps.vrt
  done
  rm -f in.tga in.raw in.hdr
done
