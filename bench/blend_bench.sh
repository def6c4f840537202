#!/usr/bin/env bash
# blend_bench.sh [BUILD_DIR] -- times blend on two 100 MiB files of random
# bytes against cat of the same two files into /dev/null, and shows that
# blend's peak memory does not grow with the file size.  The batch job's
# product "* 0 0" and the half sum "+ 0.5 0.5" run through vector code;
# any other rule, such as "+ 0.7 0.3", through the table of all pairs.
#
# blend is taken from BUILD_DIR/bin (default: build/release, else build, in
# the repository); build it first with
#   cmake --build BUILD_DIR --target blend
# The files are made in BENCH_TMP (default /dev/shm when it exists, so that
# disk writeback does not blur the figures; else the system's temporary
# folder).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" time

. "$top/bench/bench_common.sh"
build=$(bench_build_dir blend "$@")
blend=$build/bin/blend
bench_programs_check "$build" blend

work=$(bench_scratch blend-bench)
trap 'rm -rf "$work"' EXIT
cd "$work"

size_mib=100
head -c $((size_mib * 1024 * 1024)) /dev/urandom > a
head -c $((size_mib * 1024 * 1024)) /dev/urandom > b
head -c $((10 * 1024 * 1024)) a > small_a
head -c $((10 * 1024 * 1024)) b > small_b

cat_inputs() { cat a b > /dev/null; }
blend_product() { "$blend" a b out "*" 0 0 18 > /dev/null; }
blend_sum() { "$blend" a b out + 0.5 0.5 18 > /dev/null; }
blend_weighted() { "$blend" a b out + 0.7 0.3 18 > /dev/null; }
blend_to_null() { "$blend" a b /dev/null "*" 0 0 18 > /dev/null; }
commands=(cat_inputs blend_product blend_sum blend_weighted blend_to_null)

# Every command runs $runs times, the commands taking turns, and each keeps
# its shortest wall time (microseconds), so that load from elsewhere
# touches all of them alike.
runs=9
declare -A best
for _ in $(seq "$runs"); do
  for command in "${commands[@]}"; do
    rm -f out
    start=$(date +%s%N)
    "$command"
    end=$(date +%s%N)
    t=$(( (end - start) / 1000 ))
    if [ -z "${best[$command]:-}" ] || [ "$t" -lt "${best[$command]}" ]; then best[$command]=$t; fi
  done
done
seconds() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }
ratio() { awk -v a="$1" -v b="${best[cat_inputs]}" 'BEGIN { printf "%.2f", a / b }'; }
# The peak memory of a run that writes a new output, not one over the
# output of the run before.
fresh_peak_kb() { rm -f out; peak_kb "$@"; }

echo "two files of $size_mib MiB in $(dirname "$work"), best of $runs runs"
printf '%-40s %10s s\n' "cat a b > /dev/null" "$(seconds "${best[cat_inputs]}")"
printf '%-40s %10s s  %5s x cat\n' "blend a b out \"*\" 0 0 18" \
  "$(seconds "${best[blend_product]}")" "$(ratio "${best[blend_product]}")"
printf '%-40s %10s s  %5s x cat\n' "blend a b out + 0.5 0.5 18" \
  "$(seconds "${best[blend_sum]}")" "$(ratio "${best[blend_sum]}")"
printf '%-40s %10s s  %5s x cat\n' "blend a b out + 0.7 0.3 18 (table)" \
  "$(seconds "${best[blend_weighted]}")" "$(ratio "${best[blend_weighted]}")"
printf '%-40s %10s s  %5s x cat\n' "blend a b /dev/null \"*\" 0 0 18" \
  "$(seconds "${best[blend_to_null]}")" "$(ratio "${best[blend_to_null]}")"
echo
echo "peak memory (resident set, KiB)"
printf '%-40s %10s\n' "blend, usage error (the process alone)" "$(fresh_peak_kb "$blend")"
printf '%-40s %10s\n' "blend on two 10 MiB files" "$(fresh_peak_kb "$blend" small_a small_b out "*" 0 0 18)"
printf '%-40s %10s\n' "blend on two $size_mib MiB files" "$(fresh_peak_kb "$blend" a b out "*" 0 0 18)"
printf '%-40s %10s\n' "cat a b > /dev/null" "$(fresh_peak_kb cat a b)"
