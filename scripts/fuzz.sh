#!/usr/bin/env bash
# fuzz.sh [SECONDS [TARGET...]] -- builds the libFuzzer targets with clang
# and runs each (or each TARGET named) for SECONDS (default 20) on a copy of
# its seed corpus in fuzz/corpus/, with the limits of fuzz/corpus/<target>.options.
# FUZZ_BUILD_DIR sets the build folder (default build/fuzz), FUZZ_RUN_DIR
# the folder of the runs (default <build>-run), FUZZ_JOBS the number of
# targets run at once (default 1) and FUZZ_FLAGS adds libFuzzer flags (for
# a long run, say "-fork=2 -ignore_crashes=1").  Exits non-zero when any
# target finds a crash, a leak or a timeout; the input is kept in
# <runs>/<target>/ for the regression test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${1:-20}
shift || true
"$top/scripts/setup.sh" clang libclang-rt-14-dev

build=${FUZZ_BUILD_DIR:-build/fuzz}
case "$build" in /*) ;; *) build=$top/$build ;; esac
runs=${FUZZ_RUN_DIR:-$build-run}
case "$runs" in /*) ;; *) runs=$top/$runs ;; esac
read -r -a extra_flags <<< "${FUZZ_FLAGS:-}"
# AddressSanitizer keeps up to 256 MB of freed memory aside to catch its use;
# a fuzzer frees memory millions of times, so that quarantine alone would
# fill the targets' memory limits.  64 MB still holds the memory of many
# thousand runs.  Options given in ASAN_OPTIONS come after and win.
export ASAN_OPTIONS="quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
jobs=${FUZZ_JOBS:-1}
mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCHAIN_FUZZ=ON -DCHAIN_TESTS=OFF > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" > "$build/build.log" 2>&1 || { tail -50 "$build/build.log"; exit 1; }

targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do targets+=("$build/fuzz/${name}_fuzz"); done
else
  targets=("$build"/fuzz/*_fuzz)
fi

# Runs one target; its summary line goes to <run>/summary.txt.
run_target() {
  local target=$1 name run options=()
  name=$(basename "$target" _fuzz)
  run=$runs/$name
  rm -rf "$run" && mkdir -p "$run/corpus"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$run/corpus/"
  [ -f "fuzz/corpus/$name.options" ] && read -r -a options < "fuzz/corpus/$name.options"
  local code=0 findings
  (cd "$run" && "$target" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 \
        "${options[@]}" "${extra_flags[@]}" corpus > log.txt 2>&1) || code=$?
  # With -ignore_crashes a run goes on after a finding: its input is kept all the same.
  findings=$(find "$run" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)
  if [ "$code" -eq 0 ] && [ "$findings" -eq 0 ]; then
    echo "$name: $(grep -oE '^#[0-9]+' "$run/log.txt" | tail -1 | tr -d '#') runs," \
      "$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$run/log.txt" | tail -1)," \
      "corpus $(find "$run/corpus" -type f | wc -l) files, no finding" > "$run/summary.txt"
  else
    { echo "$name: FINDING, $findings input(s) kept (see $run/log.txt)"; tail -40 "$run/log.txt"; } \
      > "$run/summary.txt"
    return 1
  fi
}

status=0
pids=()
for target in "${targets[@]}"; do
  [ -x "$target" ] || { echo "$(basename "$target"): not built"; status=1; continue; }
  run_target "$target" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  [ -f "$runs/$name/summary.txt" ] && cat "$runs/$name/summary.txt"
done
exit $status
