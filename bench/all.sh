#!/usr/bin/env bash
# all.sh [BUILD_DIR] -- every program of the chain against its floor and its
# best peer, in one table, then the whole job against a GDAL pipeline.
#
# Each row times, on the same input, the floor (the least any program must
# do: copying the bytes it reads and writes), the chain's program with its
# own threads, and each peer at its best settings (all threads, the input
# type the peer reads fastest); the contenders take turns run by run
# (A B A B ...) and every figure is the median of RUNS runs (default 5).
# The table gives the wall seconds, the program's time as a multiple of the
# floor, the best peer and its time as a multiple of the program's, and the
# program's peak resident memory.  Every row runs twice: with the files on
# tmpfs (/dev/shm) and on the build's own disk (BUILD_DIR/bench-files).
# Then job_bench.sh times the whole job, and the benchmarks of the programs
# that have their own (render_bench.sh, region_bench.sh, quadjob_bench.sh)
# follow where they and their programs are there.
#
# Goals, on an idle machine: every program at most 2 x its floor (warp and
# tint 1.5 x at 10000 x 10000); every program at least 3 x faster than its
# best peer; the whole job at most 0.25 x the GDAL pipeline.
#
# Environment: RUNS; ALL_BENCH_SIZE (default 10000) for tint and warp;
# ALL_BENCH_PLACES (default "tmpfs disk").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_common.sh"
build=$(bench_build_dir relief "$@")
runs=${RUNS:-5}
size=${ALL_BENCH_SIZE:-10000}
places=${ALL_BENCH_PLACES:-tmpfs disk}

"$top/scripts/setup.sh" gdal-bin imagemagick time pigz libdeflate-tools
bin=$build/bin
bench_programs_check "$build" relief tint warp blend stitch unpal bench_relief_terrain bench_tint_input \
  bench_warp_input
if command -v magick > /dev/null; then imagemagick=(magick); else imagemagick=(/usr/bin/convert); fi

table=$(mktemp)
trap 'rm -f "$table"' EXIT

# row PROGRAM CASE PLACE GOAL PEAK_KB FLOOR_WALL PROGRAM_WALL PEER_NAME PEER_WALL
row() { printf '%s|%s|%s|%s|%s|%s|%s|%s|%s\n' "$@" >> "$table"; }

# The best (fastest) of the peers timed after the floor and the program:
# "wall name" from the names and the walls given in pairs.
best_peer() {
  local best_name="" best_wall=""
  while [ $# -ge 2 ]; do
    if [ -z "$best_wall" ] || awk -v a="$2" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_name=$1
      best_wall=$2
    fi
    shift 2
  done
  echo "$best_wall $best_name"
}

bench_relief() {
  "$build/bench/bench_relief_terrain" 3601 terrain.bil
  gdal_translate -q -a_srs EPSG:4326 terrain.bil terrain.tif
  gdal_translate -q -of USGSDEM terrain.tif in.dem
  rm -f terrain.*
  "$bin/relief" in.dem out.tga > /dev/null
  local bytes
  bytes=$(stat -c %s out.tga)
  floor() { cat in.dem > /dev/null; dd if=/dev/zero of=floor.raw bs="$bytes" count=1 2> /dev/null; }
  program() { "$bin/relief" in.dem out.tga; }
  gdal() { gdal_translate -q -of ENVI in.dem out.envi; }
  read -r fw _ pw _ gw _ <<< "$(median_of_each floor program gdal)"
  row relief "3601 x 3601 DEM" "$1" 2 "$(peak_kb "$bin/relief" in.dem out.tga)" "$fw" "$pw" \
    "gdal_translate -of ENVI" "$gw"
  rm -f in.dem* out.* floor.raw
}

bench_tint() {
  "$build/bench/bench_tint_input" . "$size" "$size" 0 8192 256
  bench_envi_header "$size" > elevation.hdr
  floor() { cat elevation.tga > copy.tga; }
  program() { "$bin/tint" elevation.tga palette.tga color.tga 0 8192; }
  gdal() { rm -f relief.tif; gdaldem color-relief -q -nearest_color_entry elevation.raw colors.txt relief.tif; }
  read -r fw _ pw _ gw _ <<< "$(median_of_each floor program gdal)"
  row tint "$size x $size, Int16 for gdaldem" "$1" 1.5 "$(peak_kb "$bin/tint" elevation.tga palette.tga color.tga 0 8192)" \
    "$fw" "$pw" "gdaldem color-relief" "$gw"
  rm -f elevation.* palette.tga colors.txt copy.tga color.tga relief.tif
}

bench_warp() {
  "$build/bench/bench_warp_input" in.tga "$size" "$size"
  ln -sf in.tga in.raw
  bench_envi_tga_header "$size" "$size" > in.hdr
  bench_imagemagick_policy
  local geometry s=$size
  for geometry in mild rotation shear; do
    case $geometry in
      mild) corners=(150 120 $((s - 130)) 40 60 $((s - 90)) $((s - 70)) $((s - 200))) ;;
      rotation) corners=(0 "$s" 0 0 "$s" "$s" "$s" 0) ;;
      shear) corners=($((s / 3)) 0 "$s" $((s / 3)) 0 $((s * 2 / 3)) $((s * 2 / 3)) "$s") ;;
    esac
    local c=("${corners[@]}")
    gdal_translate -q -of VRT -gcp "${c[0]}" $((s - c[1])) 0 "$s" -gcp "${c[2]}" $((s - c[3])) "$s" "$s" \
      -gcp "${c[4]}" $((s - c[5])) 0 0 -gcp "${c[6]}" $((s - c[7])) "$s" 0 in.raw gcps.vrt
    im_points="${c[0]},${c[1]} 0,0  ${c[2]},${c[3]} $s,0  ${c[4]},${c[5]} 0,$s  ${c[6]},${c[7]} $s,$s"
    floor() { cat in.tga > copy.tga; }
    program() { "$bin/warp" in.tga out.tga "${corners[@]}" "$size" "$size"; }
    gdal() {
      rm -f gdal.envi gdal.hdr
      gdalwarp -q -order 1 -r near -ts "$size" "$size" -multi -wo NUM_THREADS=ALL_CPUS -of ENVI gcps.vrt gdal.envi
    }
    magick_run() { "${imagemagick[@]}" in.tga -filter point -interpolate nearest -distort Bilinear "$im_points" im.tga; }
    read -r fw _ pw _ gw _ iw _ <<< "$(median_of_each floor program gdal magick_run)"
    read -r peer_wall peer <<< "$(best_peer gdalwarp "$gw" ImageMagick "$iw")"
    row warp "$size x $size, $geometry" "$1" 1.5 "$(peak_kb "$bin/warp" in.tga out.tga "${corners[@]}" "$size" "$size")" \
      "$fw" "$pw" "$peer" "$peer_wall"
    rm -f out.tga copy.tga gdal.* im.tga gcps.vrt
  done
  rm -f in.tga in.raw in.hdr
}

bench_blend_stitch() {
  local half=$((size / 2))
  "$build/bench/bench_warp_input" a.tga "$half" "$half"
  # The second raster: the first turned by 90 degrees, other bytes at the
  # same size.
  "$bin/warp" a.tga b.tga 0 "$half" 0 0 "$half" "$half" "$half" 0 "$half" "$half" > /dev/null
  bench_imagemagick_policy
  floor() { cat a.tga > out.tga; cat b.tga > /dev/null; }
  program() { "$bin/blend" a.tga b.tga out.tga + 0.6 0.4 18; }
  magick_run() { "${imagemagick[@]}" b.tga a.tga -compose blend -define compose:args=60,40 -composite im.tga; }
  read -r fw _ pw _ iw _ <<< "$(median_of_each floor program magick_run)"
  row blend "two $half x $half rasters, + 0.6 0.4" "$1" 2 \
    "$(peak_kb "$bin/blend" a.tga b.tga out.tga + 0.6 0.4 18)" "$fw" "$pw" "ImageMagick -compose blend" "$iw"

  # GDAL joins by georeference: the VRTs place the second raster east of
  # the first.
  gdal_translate -q -of VRT -a_ullr 0 0 "$half" "-$half" a.tga a_side.vrt
  gdal_translate -q -of VRT -a_ullr "$half" 0 "$size" "-$half" b.tga b_side.vrt
  floor() { cat a.tga b.tga > out.tga; }
  program() { "$bin/stitch" a.tga b.tga h out.tga; }
  vrt() {
    rm -f joined.vrt joined.envi joined.hdr
    gdalbuildvrt -q joined.vrt a_side.vrt b_side.vrt && gdal_translate -q -of ENVI joined.vrt joined.envi
  }
  magick_run() { "${imagemagick[@]}" a.tga b.tga +append im.tga; }
  read -r fw _ pw _ gw _ iw _ <<< "$(median_of_each floor program vrt magick_run)"
  read -r peer_wall peer <<< "$(best_peer "gdalbuildvrt + gdal_translate" "$gw" "ImageMagick +append" "$iw")"
  row stitch "two $half x $half rasters side by side" "$1" 2 \
    "$(peak_kb "$bin/stitch" a.tga b.tga h out.tga)" "$fw" "$pw" "$peer" "$peer_wall"
  rm -f a.tga b.tga a_side.vrt b_side.vrt out.tga im.tga joined.*
}

bench_unpal() {
  local photo=3600
  "$build/bench/bench_tint_input" . "$photo" "$photo" 0 4000 256
  "$bin/tint" elevation.tga palette.tga colour.tga 0 4000 > /dev/null
  "${imagemagick[@]}" colour.tga in.gif
  rm -f elevation.* colour.tga colors.txt palette.tga
  "$bin/unpal" in.gif out.tga > /dev/null
  bench_imagemagick_policy
  floor() { cat out.tga > copy.tga; }
  program() { "$bin/unpal" in.gif out.tga; }
  magick_run() { "${imagemagick[@]}" in.gif im.tga; }
  gdal() { rm -f gdal.envi gdal.hdr; gdal_translate -q -of ENVI -expand rgb in.gif gdal.envi; }
  read -r fw _ pw _ iw _ gw _ <<< "$(median_of_each floor program magick_run gdal)"
  read -r peer_wall peer <<< "$(best_peer "ImageMagick" "$iw" "gdal_translate -expand rgb" "$gw")"
  row unpal "$photo x $photo GIF, 256 colours" "$1" 2 "$(peak_kb "$bin/unpal" in.gif out.tga)" "$fw" "$pw" \
    "$peer" "$peer_wall"
  rm -f in.gif out.tga copy.tga im.tga gdal.*
}

bench_gzip() {
  [ -x "$bin/gzip" ] || { echo "  (the chain's gzip is not built: its row is left out)"; return 0; }
  "$build/bench/bench_relief_terrain" 3601 terrain.bil
  gdal_translate -q -a_srs EPSG:4326 terrain.bil terrain.tif
  gdal_translate -q -of USGSDEM terrain.tif in.dem
  gzip -6n in.dem
  rm -f terrain.*
  # Every contender unpacks a fresh copy in place, as the job's gzip does
  # (the copy is in every figure alike).
  floor() { cp in.dem.gz floor.dem.gz && libdeflate-gunzip floor.dem.gz; rm -f floor.dem; }
  program() { cp in.dem.gz job.gz && "$bin/gzip" -dq job.gz; rm -f job; }
  system_gzip() { cp in.dem.gz sys.dem.gz && gzip -d sys.dem.gz; rm -f sys.dem; }
  parallel_gzip() { cp in.dem.gz pigz.dem.gz && pigz -d pigz.dem.gz; rm -f pigz.dem; }
  read -r fw _ pw _ sw _ zw _ <<< "$(median_of_each floor program system_gzip parallel_gzip)"
  read -r peer_wall peer <<< "$(best_peer "gzip -d" "$sw" "pigz -d" "$zw")"
  row gzip "3601 x 3601 DEM (floor: libdeflate-gunzip)" "$1" 1.2 \
    "$(peak_kb "$bin/gzip" -dc in.dem.gz)" "$fw" "$pw" "$peer" "$peer_wall"
  rm -f in.dem.gz floor.dem* sys.dem* pigz.dem* job.gz job
}

for place in $places; do
  case $place in
    tmpfs) BENCH_TMP=/dev/shm ;;
    disk) BENCH_TMP=$build/bench-files; mkdir -p "$BENCH_TMP" ;;
  esac
  export BENCH_TMP
  work=$(bench_scratch all-bench)
  echo "== $place: files in $(dirname "$work"), load average $(cut -d' ' -f1-3 /proc/loadavg)"
  (
    cd "$work"
    for section in bench_relief bench_tint bench_warp bench_blend_stitch bench_unpal bench_gzip; do
      echo "  $section ..."
      "$section" "$place"
    done
  )
  rm -rf "$work"
done

echo
echo "Every program against its floor and its best peer (medians of $((runs < 5 ? 5 : runs)) interleaved runs, $(nproc) processors)"
printf '%-7s %-44s %-5s %8s %8s %7s %-6s %-32s %8s %7s %-6s %9s\n' \
  program case place "floor s" "prog s" "x floor" goal "best peer" "peer s" "x prog" goal "peak KiB"
awk -F'|' '{
  xf = $7 / $6; xp = $9 / $7
  printf "%-7s %-44s %-5s %8.3f %8.3f %7.2f %-6s %-32s %8.3f %7.1f %-6s %9d\n",
         $1, $2, $3, $6, $7, xf, (xf <= $4 ? "met" : "NOT"), $8, $9, xp, ($1 == "gzip" ? "-" : (xp >= 3 ? "met" : "NOT")), $5
}' "$table"
echo "(goal of x floor: at most 2, tint and warp 1.5, gzip 1.2 x libdeflate-gunzip; goal of x prog: the best peer at least"
echo " 3 x slower, but for gzip, whose floor is the best inflater itself)"

echo
BENCH_TMP=/dev/shm "$top/bench/job_bench.sh" "$build"
for script in render_bench.sh region_bench.sh quadjob_bench.sh; do
  if [ -x "$top/bench/$script" ]; then
    echo
    echo "== bench/$script"
    "$top/bench/$script" "$build" || echo "(bench/$script failed; see above)"
  fi
done
