#!/usr/bin/env bash
# test.sh -- installs what is missing, then builds and tests the chain twice:
# a Release build, and a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer.  Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/setup.sh"

jobs=$(nproc)
build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600)
}

mkdir -p build
echo "== Release build"
build_and_test build/release -DCMAKE_BUILD_TYPE=Release
echo "== Debug build with AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build/sanitize -DCMAKE_BUILD_TYPE=Debug -DCHAIN_SANITIZE=ON
echo "== All tests passed"
