#!/usr/bin/env bash
# sample-job.sh -- builds the chain and runs the scenery job on the bundled
# sample quadrangle (sample/), in a fresh output folder, with the renderer
# as its last step (image000.tga, and image000.png where solvane has
# libpng), and draws the result into preview.png there.
#
#   scripts/sample-job.sh [VERBOSE_LEVEL]     (0 quiet, 1 normal, 2 commented; default 1)
#
# BUILD_DIR (default build/release) is where the chain is built, OUTPUT_DIR
# (default sample-output) where the job runs; the folder is emptied first.
# Every URL of the job is a file URL into sample/, so nothing is fetched
# from the network.  PROGRAM_DIR, when set, names a folder of installed
# programs to run instead (nothing is built), and SAMPLE_DIR another sample
# folder (an installed one).  The job itself is the build's scenery-sample
# (sample/scenery-sample.in), the command the packages install.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build/release}
bin=${PROGRAM_DIR:-$build/bin}
output=${OUTPUT_DIR:-$top/sample-output}
verbose=${1:-1}
case $verbose in
  ''|*[!0-9-]*) echo "usage: scripts/sample-job.sh [VERBOSE_LEVEL]" >&2; exit 2 ;;
esac

if [ -z "${PROGRAM_DIR:-}" ]; then
  "$top/scripts/setup.sh"
  echo "== Building the chain in $build"
  mkdir -p "$build"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release > "$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  # Every program, so each one the README names is at hand after this script.
  cmake --build "$build" -j "$(nproc)" --target scenejob relief warp tint blend mkscene stitch preview quadjob \
    solvane region jobcmd grab unpal gzip unzip
fi

rm -rf "$output"
PROGRAM_DIR=$bin SAMPLE_DIR=${SAMPLE_DIR:-$top/sample} exec "$build/bin/scenery-sample" --level "$verbose" "$output"
