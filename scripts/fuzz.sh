#!/usr/bin/env bash
# fuzz.sh [SECONDS] -- builds the libFuzzer targets with clang and runs each
# for SECONDS (default 20) on a copy of its seed corpus in fuzz/corpus/.
# Exits non-zero when any target finds a crash; the input is kept in
# build/fuzz-run/<target>/ for the regression test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${1:-20}
"$top/scripts/setup.sh" clang libclang-rt-14-dev

build=build/fuzz
mkdir -p build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCHAIN_FUZZ=ON -DCHAIN_TESTS=OFF > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" > "$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }

status=0
for target in "$build"/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  run=build/fuzz-run/$name
  rm -rf "$run" && mkdir -p "$run/corpus"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$run/corpus/"
  options=()
  [ -f "fuzz/corpus/$name.options" ] && read -r -a options < "fuzz/corpus/$name.options"
  if (cd "$run" && "$top/$target" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" corpus \
        > log.txt 2>&1); then
    echo "$name: $(grep -E '^stat::number_of_executed_units' "$run/log.txt" | awk '{print $2}') runs, $(grep -oE 'cov: [0-9]+' "$run/log.txt" | tail -1), no finding"
  else
    echo "$name: FINDING (see $run/log.txt)"
    tail -30 "$run/log.txt"
    status=1
  fi
done
exit $status
