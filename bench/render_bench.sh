#!/usr/bin/env bash
# render_bench.sh [BUILD_DIR] -- times solvane against POV-Ray 3.7 on the
# same height field (3601 x 3601 samples, BENCH_SIZE), texture (one pixel
# fewer a side), camera and light, at 1920 x 1080 (BENCH_WIDTH x
# BENCH_HEIGHT) with one ray a pixel, both on the same number of threads
# (BENCH_THREADS, default every processor); then solvane with exact
# computation (shadows, five rays a pixel) against one ray a pixel, solvane
# with its own number of threads, and the bundled sample's 640 x 480
# picture.  Prints the wall and cpu seconds, the peak memory, the ratios and
# the goals, with the load average.
#
# BUILD_DIR (default build/release) holds bin/solvane, the chain for the
# sample job and bench/bench_render_input of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_common.sh"
build=$(bench_build_dir solvane "$@")
runs=${RENDER_BENCH_RUNS:-3}
size=${BENCH_SIZE:-3601}
width=${BENCH_WIDTH:-1920}
height=${BENCH_HEIGHT:-1080}
threads=${BENCH_THREADS:-$(nproc)}

"$top/scripts/setup.sh" povray time

solvane=$build/bin/solvane
bench_programs_check "$build" solvane scenejob bench_render_input

work=$(bench_scratch render-bench)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/bench_render_input" . "$size" "$width" "$height"
sed 's/^GenauRechnen=0/GenauRechnen=1/' scene.scy > exact.scy

solvane_once() { SCENERY_THREADS=$threads "$solvane" scene.scy --output=quick.tga; }
exact_once() { SCENERY_THREADS=$threads "$solvane" exact.scy --output=exact.tga; }
own_once() { "$solvane" scene.scy --output=own.tga; }
povray_once() {
  povray +Iscene.pov +Opov.tga +FT +W"$width" +H"$height" -D -A +WT"$threads" -V -GA
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
read -r quick_wall quick_cpu pov_wall pov_cpu exact_wall exact_cpu own_wall own_cpu \
  <<< "$(median_of_each solvane_once povray_once exact_once own_once)"
[ -s quick.tga ] && [ -s exact.tga ] || { echo "render_bench: solvane wrote no picture" >&2; exit 1; }
[ -s pov.tga ] || { echo "render_bench: POV-Ray wrote no picture:" >&2; cat run.err >&2; exit 1; }
cmp -s quick.tga own.tga || { echo "render_bench: the pictures differ with the thread count" >&2; exit 1; }
quick_peak=$(SCENERY_THREADS=$threads peak_kb "$solvane" scene.scy --output=quick.tga)
exact_peak=$(SCENERY_THREADS=$threads peak_kb "$solvane" exact.scy --output=exact.tga)
pov_peak=$(peak_kb povray +Iscene.pov +Opov.tga +FT +W"$width" +H"$height" -D -A +WT"$threads" -V -GA)
# The two rasters and the picture, in KiB: the memory goal's base.
base_kb=$(( ($(stat -c %s elevation.tga) + $(stat -c %s texture.tga) + $(stat -c %s quick.tga)) / 1024 ))

# The bundled sample, rendered as its job does (exact computation).
OUTPUT_DIR=$work/sample PROGRAM_DIR=$build/bin "$top/scripts/sample-job.sh" 0 > sample.log 2>&1 ||
  { cat sample.log >&2; exit 1; }
sample_once() { (cd sample && "$solvane" scene.scy -final); }
read -r sample_wall sample_cpu <<< "$(median_of_each sample_once)"
sample_peak=$(cd sample && peak_kb "$solvane" scene.scy -final)

echo "render benchmark: $size x $size height field, $((size - 1)) x $((size - 1)) texture, $width x $height picture, medians of $((runs < 5 ? 5 : runs)) interleaved runs, $threads threads of $(nproc) processors"
echo "  load average before the runs: $load"
bench_header
bench_row "POV-Ray 3.7, one ray a pixel, $threads threads" "$pov_wall" "$pov_cpu" "$pov_peak" "$quick_wall"
bench_row "solvane GenauRechnen=0, $threads threads" "$quick_wall" "$quick_cpu" "$quick_peak" "$quick_wall"
bench_row "solvane GenauRechnen=1, $threads threads" "$exact_wall" "$exact_cpu" "$exact_peak" "$quick_wall"
bench_row "solvane GenauRechnen=0, its own threads" "$own_wall" "$own_cpu" "$quick_peak" "$quick_wall"
bench_row "solvane, the sample 640 x 480 (GenauRechnen=1)" "$sample_wall" "$sample_cpu" "$sample_peak" "$quick_wall"
awk -v pw="$pov_wall" -v qw="$quick_wall" -v ew="$exact_wall" -v sw="$sample_wall" -v qp="$quick_peak" \
  -v ep="$exact_peak" -v base="$base_kb" 'BEGIN {
  printf "goal: POV-Ray at least 20 x solvane GenauRechnen=0: %s (%.1f x)\n", (pw >= 20 * qw ? "met" : "NOT met"), pw / qw
  printf "goal: GenauRechnen=1 at most 4 x GenauRechnen=0: %s (%.2f x)\n", (ew <= 4 * qw ? "met" : "NOT met"), ew / qw
  printf "goal: the sample in at most 0.05 s: %s (%.3f s)\n", (sw <= 0.05 ? "met" : "NOT met"), sw
  peak = qp > ep ? qp : ep
  printf "goal: peak memory at most 4/3 of the rasters and the picture (%d KiB): %s (%d KiB, %.2f x)\n",
         base, (peak <= base * 4 / 3 ? "met" : "NOT met"), peak, peak / base
}'
