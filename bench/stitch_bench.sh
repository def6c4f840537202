#!/usr/bin/env bash
# stitch_bench.sh [BUILD_DIR] -- stitches two 10000 x 10000 rasters (300 MB
# each) side by side and one above the other, and prints the times beside
# cat of the same inputs, and the peak memory beside the process's own
# (stitch ending at once with its usage text).
#
# stitch is taken from BUILD_DIR/bin (default: build/release, else build, in
# the repository); build it first with
#   cmake --build BUILD_DIR --target stitch
# The files are made in BENCH_TMP (default /dev/shm when it exists, so that
# disk writeback does not blur the figures; else the system's temporary
# folder); they take 2.4 GB there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" time

. "$top/bench/bench_common.sh"
build=$(bench_build_dir stitch "$@")
stitch=$build/bin/stitch
bench_programs_check "$build" stitch

work=$(bench_scratch stitch-bench)
trap 'rm -rf "$work"' EXIT
cd "$work"

# tga_header WIDTH HEIGHT DESCRIPTOR: the 18 header bytes of a 24-bit raster.
tga_header() {
  printf "\\x00\\x00\\x02\\x00\\x00\\x00\\x00\\x18\\x00\\x00\\x00\\x00"
  printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"
  printf "\\x$(printf %02x $(($2 & 255)))\\x$(printf %02x $(($2 >> 8)))"
  printf "\\x18\\x$(printf %02x "$3")"
}
side=10000
pixels=$((side * side * 3))
{ tga_header $side $side 0; head -c $pixels /dev/urandom; } > a.tga
{ tga_header $side $side 0; head -c $pixels /dev/urandom; } > b.tga
# The same pixels stored top row first: stitch walks it backwards.
{ tga_header $side $side 32; tail -c $pixels b.tga; } > b_top.tga
{ tga_header 100 100 0; head -c 30000 /dev/urandom; } > small_a.tga
{ tga_header 100 100 0; head -c 30000 /dev/urandom; } > small_b.tga

cat_to_null() { cat a.tga b.tga > /dev/null; }
cat_to_file() { cat a.tga b.tga > out.tga; }
stitch_h() { "$stitch" a.tga b.tga h out.tga; }
stitch_v() { "$stitch" a.tga b.tga v out.tga; }
stitch_h_top() { "$stitch" a.tga b_top.tga h out.tga; }
commands=(cat_to_null cat_to_file stitch_h stitch_v stitch_h_top)

# The commands take turns, $runs times, and each keeps its shortest wall
# time (microseconds).
runs=5
declare -A best
for _ in $(seq "$runs"); do
  for command in "${commands[@]}"; do
    rm -f out.tga
    start=$(date +%s%N)
    "$command"
    end=$(date +%s%N)
    t=$(( (end - start) / 1000 ))
    if [ -z "${best[$command]:-}" ] || [ "$t" -lt "${best[$command]}" ]; then best[$command]=$t; fi
  done
done
seconds() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# The peak memory of a run that writes a new output, not one over the
# output of the run before.
fresh_peak_kb() { rm -f out.tga; peak_kb "$@"; }

echo "two rasters of $side x $side pixels ($((pixels + 18)) bytes each) in $(dirname "$work"), best of $runs runs"
printf '%-44s %10s s\n' "cat a.tga b.tga > /dev/null" "$(seconds "${best[cat_to_null]}")"
printf '%-44s %10s s\n' "cat a.tga b.tga > out.tga" "$(seconds "${best[cat_to_file]}")"
for command in stitch_h stitch_v stitch_h_top; do
  case $command in
    stitch_h) label="stitch a.tga b.tga h out.tga" ;;
    stitch_v) label="stitch a.tga b.tga v out.tga" ;;
    stitch_h_top) label="stitch a.tga b_top.tga h out.tga (top first)" ;;
  esac
  printf '%-44s %10s s  %5s x cat to file\n' "$label" "$(seconds "${best[$command]}")" \
    "$(ratio "${best[$command]}" "${best[cat_to_file]}")"
done
echo
base=$(fresh_peak_kb "$stitch")
echo "peak memory (resident set, KiB)"
printf '%-44s %10s\n' "stitch, usage error (the process alone)" "$base"
for run in "small_a.tga small_b.tga h" "a.tga b.tga h" "a.tga b.tga v" "a.tga b_top.tga h"; do
  # shellcheck disable=SC2086
  kb=$(fresh_peak_kb "$stitch" $run out.tga)
  printf '%-44s %10s  (+%d)\n' "stitch $run out.tga" "$kb" $((kb - base))
done
printf '%-44s %10s\n' "cat a.tga b.tga > /dev/null" "$(fresh_peak_kb cat a.tga b.tga)"
