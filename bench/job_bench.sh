#!/usr/bin/env bash
# job_bench.sh [BUILD_DIR] -- the whole batch job on a large quadrangle
# against a GDAL pipeline doing the same work.
#
# Makes a one-degree DEM of JOB_BENCH_SIZE x JOB_BENCH_SIZE posts (default
# 3601, one arc-second; gzip-compressed, as the job fetches it) of the relief
# benchmark's terrain, and a photograph of the same size as a GIF of 256
# colours; then times, with the files in the page cache and the contenders
# taking turns run by run (medians of JOB_BENCH_RUNS runs, at least 5):
#   job    scenejob on file URLs: fetch, gzip -dq, relief /r, tint, unpal,
#          warp, blend, mkscene, as the batch job runs them
#   GDAL   the same steps by GDAL's tools: gzip -dc, gdal_translate of the
#          DEM, gdalwarp of the elevations to the job's size, gdaldem
#          color-relief, gdal_translate -expand rgb of the GIF, gdalwarp of
#          the photo, gdal_calc.py of the weighted sum, band by band
# and prints both, their ratio (goal: the job at most 0.25 x the pipeline),
# and the time of each step of the job run alone.  BENCH_TMP chooses the
# folder of the files (default /dev/shm).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_common.sh"
build=$(bench_build_dir scenejob "$@")
runs=${JOB_BENCH_RUNS:-5}
size=${JOB_BENCH_SIZE:-3601}

"$top/scripts/setup.sh" gdal-bin imagemagick time
bin=$build/bin
bench_programs_check "$build" scenejob relief tint warp blend mkscene jobcmd grab unpal \
  bench_relief_terrain bench_tint_input
terrain=$build/bench/bench_relief_terrain

work=$(bench_scratch job-bench)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
mkdir data job
photo=$((size - 1))

# The DEM: the relief benchmark's terrain as a one-degree DEM, 85W to 84W,
# 36N to 37N.
"$terrain" "$size" data/terrain.bil
gdal_translate -q -a_srs EPSG:4326 data/terrain.bil data/terrain.tif
gdal_translate -q -of USGSDEM -co PRODUCER="job benchmark" -co INTERNALNAME="JOB-$size" \
  data/terrain.tif data/area.dem
gzip -6n data/area.dem
rm -f data/terrain.*

# The photograph: a smooth picture of 256 colours, so that the GIF holds it
# without dithering.
"$build/bench/bench_tint_input" data "$photo" "$photo" 0 4000 256
"$bin/tint" data/elevation.tga data/palette.tga data/colour.tga 0 4000 > /dev/null
"${MAGICK:-/usr/bin/convert}" data/colour.tga data/texture_-84.5000_36.5000.gif
rm -f data/elevation.* data/colour.tga data/colors.txt
url=file://$work/data

# The job: the texture's corners are the photo's own, the elevation raster
# rectified to the photo's size.
cat > job/scenejob.conf <<CONF
IMG_URLFORMAT ${url}/texture_%.4f_%.4f.gif
SV_IMAGEWIDTH 1.0
SV_DEMLISTFILE $work/job/demlist.txt
SV_RECTFILE $work/job/rectification.txt
SV_LOWERELEVATION 0
SV_UPPERELEVATION 2100
SV_COLOROPERATOR + 0.6 0.4
SV_VERBOSELEVEL 0
CONF
printf 'NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\nBENCH\tTN\t-85\t37\t250000\t%s\n' "$url/area.dem.gz" > job/demlist.txt
echo "37 0 1 $photo 1 0 $photo $photo $photo $photo $photo" > job/rectification.txt
"$build/bench/bench_tint_input" job 2 2 0 2100 256 > /dev/null
rm -f job/elevation.* job/colors.txt

job_once() {
  (cd job && rm -f elevation.tga texture.tga scene.scy &&
    env -u COMSPEC -u SCENEJOBCOMMAND SCENEJOBCONFPATH="$work/job/scenejob.conf" PATH="$bin:$PATH" \
      "$bin/scenejob" -85 37 > /dev/null)
}
gdal_once() {
  rm -rf gdal && mkdir gdal
  gzip -dc data/area.dem.gz > gdal/area.dem
  gdal_translate -q -of ENVI -ot Int16 gdal/area.dem gdal/elevation.envi
  gdalwarp -q -r near -ts "$photo" "$photo" -multi -wo NUM_THREADS=ALL_CPUS -of ENVI gdal/elevation.envi gdal/rectified.envi
  printf '%s\n' "0 0 0 255" "2100 255 255 255" > gdal/ramp.txt
  gdaldem color-relief -q -of ENVI gdal/rectified.envi gdal/ramp.txt gdal/colour.envi
  gdal_translate -q -of ENVI -expand rgb data/texture_-84.5000_36.5000.gif gdal/photo.envi
  gdalwarp -q -r near -ts "$photo" "$photo" -multi -wo NUM_THREADS=ALL_CPUS -to SRC_METHOD=NO_GEOTRANSFORM -to DST_METHOD=NO_GEOTRANSFORM -of ENVI gdal/photo.envi gdal/photo_r.envi
  for band in 1 2 3; do
    gdal_calc.py --quiet -A gdal/colour.envi --A_band=$band -B gdal/photo_r.envi --B_band=$band \
      --calc="A*0.6+B*0.4" --type=Byte --format=ENVI --outfile="gdal/texture_$band.envi"
  done
}

job_once
for product in elevation.tga texture.tga scene.scy; do
  [ -s "job/$product" ] || { echo "job_bench: the job made no $product" >&2; exit 1; }
done
gdal_once
load=$(cut -d' ' -f1-3 /proc/loadavg)
read -r job_wall job_cpu gdal_wall gdal_cpu <<< "$(median_of_each job_once gdal_once)"
job_peak=$(peak_kb bash -c "$(declare -f job_once); work=$work bin=$bin; job_once")

echo "whole job: a ${size} x ${size} one-degree DEM ($(($(stat -c %s data/area.dem.gz) / 1048576)) MiB gzip) and a ${photo} x ${photo} GIF, median of $((runs < 5 ? 5 : runs)) interleaved runs, $(nproc) processors, files in $(dirname "$work")"
echo "  load average before the runs: $load"
printf '  %-40s %8s %8s\n' "run" "wall s" "cpu s"
printf '  %-40s %8.3f %8.3f\n' "scenejob (the whole batch job)" "$job_wall" "$job_cpu"
printf '  %-40s %8.3f %8.3f\n' "GDAL pipeline" "$gdal_wall" "$gdal_cpu"
awk -v j="$job_wall" -v g="$gdal_wall" 'BEGIN {
  printf "goal: the job at most 0.25 x the GDAL pipeline: %s (%.2f x)\n", (j <= 0.25 * g ? "met" : "NOT met"), j / g
}'
echo "  peak resident memory of the job's largest step: $job_peak KiB"

# The job's steps one by one, as the batch job runs them.
echo "  the job's steps, each run alone (wall s):"
(
  cd job
  step() {
    local name=$1 start end
    shift
    start=$(date +%s%N)
    "$@" > /dev/null 2> step.err || { echo "job_bench: the step $name failed:" >&2; cat step.err >&2; exit 1; }
    end=$(date +%s%N)
    awk -v n="$name" -v t="$(((end - start) / 1000))" 'BEGIN { printf "    %-34s %8.3f\n", n, t / 1e6 }'
  }
  rm -f elevation elevation.tga texture.gif txt.tga color.tga
  cp ../data/area.dem.gz elevation.gz
  step "grab (texture)" "$bin/grab" /f "$url/texture_-84.5000_36.5000.gif" texture.gif
  # The job's own gzip where the chain ships one, else the system's.
  gzip_program=$bin/gzip
  [ -x "$gzip_program" ] || gzip_program=gzip
  step "gzip -dq elevation.gz" "$gzip_program" -dq elevation.gz
  step "relief elevation elevation.tga /r" "$bin/relief" elevation elevation.tga /r
  step "unpal texture.gif txt.tga" "$bin/unpal" texture.gif txt.tga
  step "tint" "$bin/tint" elevation.tga palette.tga color.tga 0 2100
  step "warp" "$bin/warp" txt.tga txt.tga 0 1 "$photo" 1 0 "$photo" "$photo" "$photo" "$photo" "$photo"
  step "blend" "$bin/blend" color.tga txt.tga texture.tga + 0.6 0.4 18
)
