#!/usr/bin/env bash
# gzip_bench.sh [BUILD_DIR] -- the chain's gzip against the inflaters' own
# commands, on the DEM the batch job unpacks.
#
# Makes a 3601 x 3601 one-arc-second USGS DEM of bench_relief_terrain's
# deterministic terrain (GDAL's USGSDEM writer), packs it with gzip -9 as
# the DEM servers do, then times, on the same file:
#   chain gzip         gzip -dq elevation.gz          (the job's own line)
#   libdeflate-gunzip  libdeflate-gunzip elevation.gz
#   pigz               pigz -d elevation.gz
#   GNU gzip           gzip -d elevation.gz
#   floor              cp of the unpacked DEM          (writing its bytes once)
# Each contender unpacks into a folder of its own from a fresh copy of the
# packed file (the copy is not timed), and removes the packed file after,
# as the job's gzip does.  Runs are interleaved -- every round runs each
# contender once, in turn, starting with the next one -- and the table
# shows the median wall and cpu seconds of RUNS rounds (default 7, at least
# 5), each as a multiple of the chain's gzip, and the peak memory.  Goal:
# the chain's gzip at most 1.2x the best inflater's command.
#
# Environment: RUNS; BENCH_TMP, the folder for the files (default /dev/shm
# when writable).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" gdal-bin time libdeflate-tools pigz
. "$top/bench/bench_common.sh"

runs=${RUNS:-7}
[ "$runs" -ge 5 ] || { echo "gzip_bench.sh: RUNS is at least 5 (medians)" >&2; exit 2; }
build=$(bench_build_dir gzip "$@")
bench_programs_check "$build" gzip bench_relief_terrain
chain_gzip=$build/bin/gzip
system_gzip=/bin/gzip
size=3601

work=$(bench_scratch gzip_bench)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

echo "== Making a $size x $size DEM in $work"
"$build/bench/bench_relief_terrain" "$size" terrain.bil
gdal_translate -q -a_srs EPSG:4326 terrain.bil terrain.tif
gdal_translate -q -of USGSDEM -co PRODUCER="gzip benchmark" -co INTERNALNAME="BENCH-$size" terrain.tif dem
rm -f terrain.bil terrain.hdr terrain.tif
"$system_gzip" -9 -c dem > packed.gz
echo "  packed $(stat -c %s packed.gz) bytes, unpacked $(stat -c %s dem) bytes"

# Each contender in its folder: the packed file put back (untimed), then
# the timed unpacking.
contenders=(chain libdeflate pigz gnu floor)
for name in "${contenders[@]}"; do mkdir -p "$name"; done
prepare() {
  rm -f "$1/elevation" "$1/elevation.gz" "$1/copy"
  [ "$1" = floor ] || cp packed.gz "$1/elevation.gz"
}
run_chain() { (cd chain && "$chain_gzip" -dq elevation.gz); }
run_libdeflate() { (cd libdeflate && libdeflate-gunzip elevation.gz); }
run_pigz() { (cd pigz && pigz -d elevation.gz); }
run_gnu() { (cd gnu && "$system_gzip" -d elevation.gz); }
run_floor() { cp dem floor/copy; }

# The products are the DEM's bytes, for each inflater.
for name in chain libdeflate pigz gnu; do
  prepare "$name"
  "run_$name"
  cmp -s dem "$name/elevation" || { echo "gzip_bench.sh: $name did not give the DEM's bytes" >&2; exit 1; }
done

# "wall cpu" of each round, one file per contender.
for name in "${contenders[@]}"; do : > "$name.times"; done
# Each round starts with the next contender, so that none always follows
# the same one (on a disk, the writeback of the one before weighs on it).
count=${#contenders[@]}
for round in $(seq 0 $((runs - 1))); do
  for turn in $(seq 0 $((count - 1))); do
    name=${contenders[$(((round + turn) % count))]}
    prepare "$name"
    time_once "run_$name" >> "$name.times"
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A wall cpu peak
for name in "${contenders[@]}"; do
  wall[$name]=$(awk '{print $1}' "$name.times" | median)
  cpu[$name]=$(awk '{print $2}' "$name.times" | median)
  prepare "$name"
  peak[$name]=$(peak_kb bash -c "$(declare -f "run_$name"); $(declare -p chain_gzip system_gzip); run_$name")
done

echo
echo "Median of $runs interleaved rounds in $work ($(df --output=fstype "$work" | tail -1), $(nproc) processors):"
printf "  %-36s %8s %8s %10s  %s\n" "run" "wall s" "cpu s" "peak KiB" "wall / chain gzip"
label() {
  case $1 in
    chain) echo "chain gzip -dq" ;;
    libdeflate) echo "libdeflate-gunzip" ;;
    pigz) echo "pigz -d" ;;
    gnu) echo "GNU gzip -d" ;;
    floor) echo "floor: cp of the unpacked DEM" ;;
  esac
}
for name in "${contenders[@]}"; do
  awk -v name="$(label "$name")" -v wall="${wall[$name]}" -v cpu="${cpu[$name]}" -v peak="${peak[$name]}" \
    -v chain="${wall[chain]}" 'BEGIN {
      printf "  %-36s %8.3f %8.3f %10d  %6.2f\n", name, wall, cpu, peak, wall / chain
    }'
done
best=$(printf '%s\n' "${wall[libdeflate]}" "${wall[pigz]}" "${wall[gnu]}" | sort -n | head -1)
awk -v chain="${wall[chain]}" -v best="$best" 'BEGIN {
  ratio = chain / best
  printf "\nchain gzip / best inflater: %.2fx (goal: at most 1.20x) %s\n", ratio, ratio <= 1.2 ? "met" : "NOT MET"
}'
