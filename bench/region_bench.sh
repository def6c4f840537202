#!/usr/bin/env bash
# region_bench.sh [BUILD_DIR] -- region on 16 quadrangles (4 x 4) run on
# all cores, against the same 16 jobs started by xargs -P on
# all cores with no mosaic (the floor: the goal is region within 1.5x of
# it) and one after another (--jobs 1), beside the time of the mosaic step
# alone.
#
# The region is a one-degree terrain of 1201 x 1201 posts (3 arc-seconds,
# from 85 W 37 N) cut with GDAL into 16 quadrangles of 0.25 degrees (301 x
# 301 posts sharing their edges), each with a 600 x 600 GIF photograph,
# served through file URLs.  The mosaic step alone is a --resume-failed
# run after a complete one: nothing is rerun, the rasters are joined again
# and scene.scy and preview.png written again.
#
# The programs are taken from BUILD_DIR/bin (default: build/release, else
# build, in the repository), which must hold region and the chain, and
# bench_relief_terrain from BUILD_DIR/bench.  RUNS (default 5, at least 5)
# is the number of runs of which the median counts, xargs' and region's
# runs taken in turn (A B A B ...); JOBS (default: all cores) the
# quadrangles run at a time in the parallel runs; KEEP=1 keeps the scratch
# folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

. "$top/bench/bench_common.sh"
build=$(bench_build_dir region "$@")
bench_programs_check "$build" region scenejob relief tint unpal warp blend mkscene stitch jobcmd grab \
  bench_relief_terrain
region=$build/bin/region
terrain=$build/bench/bench_relief_terrain
runs=${RUNS:-5}
jobs_option=()
[ -n "${JOBS:-}" ] && jobs_option=(--jobs "$JOBS")

work=$(bench_scratch region-bench)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"

# The terrain, its photograph and the 16 quadrangles' DEMs.
side=4
steps=300
"$terrain" $((side * steps + 1)) terrain.bil
gdal_translate -q -a_srs EPSG:4267 terrain.bil terrain.tif
gdaldem hillshade -q terrain.tif hillshade.tif
gdal_translate -q -of GIF -outsize 600 600 hillshade.tif photo.gif
url=file://$work
printf 'NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\n' > demlist.txt
: > rectification.txt
for ((j = 0; j < side; j++)); do
  lat=$(awk -v j=$j 'BEGIN { print 37 - j * 0.25 }')
  printf '%s 0 0 599 0 0 599 599 599 600 600\n' "$lat" >> rectification.txt
  for ((i = 0; i < side; i++)); do
    long=$(awk -v i=$i 'BEGIN { print -85 + i * 0.25 }')
    gdal_translate -q -srcwin $((i * steps)) $((j * steps)) $((steps + 1)) $((steps + 1)) -of USGSDEM \
      terrain.tif "quad_${i}_$j.dem"
    printf 'Q\tTN\t%s\t%s\t250000\t%s\n' "$long" "$lat" "$url/quad_${i}_$j.dem" >> demlist.txt
    cp photo.gif "$(awk -v x="$long" -v y="$lat" 'BEGIN { printf "photo_%.4f_%.4f.gif", x + 0.125, y - 0.125 }')"
  done
done
cp "$top/sample/palette.tga" palette.tga
cat > region.conf <<EOF
IMG_URLFORMAT $url/photo_%.4f_%.4f.gif
SV_IMAGEWIDTH 0.25
SV_DEMLISTFILE $work/demlist.txt
SV_RECTFILE $work/rectification.txt
SV_LOWERELEVATION 100
SV_UPPERELEVATION 2000
SV_VERBOSELEVEL 0
EOF

# Each timed run starts with no earlier run's files (removed untimed).
fresh_region() { "$region" "$@" region.conf -85 37 $side $side out; }
region_serial_before() { rm -rf out; }
region_all_before() { rm -rf out; }
# The same jobs as region runs them (its inputs in xout/quads, each in a
# folder of its own), started by xargs on all cores, with no mosaic.
xargs_jobs_before() { rm -rf xout/quads/*/; }
xargs_jobs() {
  cut -f 2,3 xout/quads/list.txt | tr '\t' ' ' |
    xargs -P "$(nproc)" -n 2 sh -c 'd=xout/quads/$1_$2 && mkdir -p "$d" && cp xout/quads/palette.tga "$d" &&
      cd "$d" && SCENERY_THREADS=1 SCENEJOBCONFPATH=../scenejob.conf "$0" "$1" "$2" > scenejob.log 2>&1' \
      "$build/bin/scenejob"
}
mosaic_only() { "$region" --resume-failed region.conf -85 37 $side $side out; }
region_serial() { fresh_region --jobs 1; }
region_all() { fresh_region "${jobs_option[@]}"; }
# A run that failed would time nothing worth showing.
region_check() {
  [ -f out/scene.scy ] || { echo "region failed:" >&2; cat run.err >&2; exit 1; }
}

read -r serial_wall serial_cpu < <(median_of_each region_serial)
region_check
# xargs' inputs: those region wrote.
mkdir -p xout
cp -r out/quads xout/
read -r xargs_wall xargs_cpu parallel_wall parallel_cpu < <(median_of_each xargs_jobs region_all)
[ "$(ls xout/quads/*/texture.tga | wc -l)" -eq $((side * side)) ] || { echo "the xargs jobs failed" >&2; exit 1; }
region_check
# The quadrangles are complete now: nothing is rerun.
read -r mosaic_wall mosaic_cpu < <(median_of_each mosaic_only)
region_check

slots=${JOBS:-$(nproc)}
echo "16 quadrangles (4 x 4) of 301 x 301 posts with 600 x 600 textures;" \
  "mosaic 1200 x 1200 elevation, 2400 x 2400 texture"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors;" \
  "medians of $((runs < 5 ? 5 : runs)) runs, xargs and region in turn"
printf '%-50s %8s %8s\n' "" "wall s" "cpu s"
printf '%-50s %8s %8s\n' "xargs -P $(nproc), the jobs alone (no mosaic)" "$xargs_wall" "$xargs_cpu"
printf '%-50s %8s %8s\n' "one after another (--jobs 1)" "$serial_wall" "$serial_cpu"
printf '%-50s %8s %8s  %5sx speed-up\n' "region, $slots at a time" "$parallel_wall" "$parallel_cpu" \
  "$(awk -v s="$serial_wall" -v p="$parallel_wall" 'BEGIN { printf "%.2f", s / p }')"
printf '%-50s %8s\n' "region against xargs (goal: at most 1.5)" \
  "$(awk -v x="$xargs_wall" -v p="$parallel_wall" 'BEGIN { printf "%.2fx", p / x }')"
printf '%-50s %8s %8s\n' "the mosaic step alone (--resume-failed, no rerun)" "$mosaic_wall" "$mosaic_cpu"
echo "(the mosaic step: the two joins with mosaic, the second tinting and stretching its layer, mkscene and preview)"
