#!/usr/bin/env bash
# sample-job.sh -- builds the chain and runs the scenery job on the bundled
# sample quadrangle (sample/), in a fresh output folder, with the renderer
# as its last step (SCENEJOBCOMMAND=final: image000.tga, and image000.png
# where solvane has libpng), and draws the result into preview.png there.
#
#   scripts/sample-job.sh [VERBOSE_LEVEL]     (0 quiet, 1 normal, 2 commented; default 1)
#
# BUILD_DIR (default build/release) is where the chain is built, OUTPUT_DIR
# (default sample-output) where the job runs; the folder is emptied first.
# Every URL of the job is a file URL into sample/, so nothing is fetched
# from the network.  PROGRAM_DIR, when set, names a folder of installed
# programs to run instead (nothing is built), and SAMPLE_DIR another sample
# folder (an installed one).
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
  cmake --build "$build" -j "$(nproc)" --target scenejob relief warp tint blend mkscene stitch preview quadjob jobcmd grab unpal solvane
fi

# A path as the path part of a file URL: every byte but letters, digits and
# "/._~-" written as %XX.
url_path() {
  local LC_ALL=C
  local text=$1 out='' c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      [A-Za-z0-9/._~-]) out+=$c ;;
      *) printf -v c '%%%02X' "'$c"; out+=$c ;;
    esac
  done
  printf '%s' "$out"
}

rm -rf "$output"
mkdir -p "$output"
output=$(cd "$output" && pwd)
sample_dir=${SAMPLE_DIR:-$top/sample}
sample_url=file://$(url_path "$sample_dir")

# The settings: the URL format is formatted with two numbers, so its own
# percent signs are written "%%".
settings=$(<"$sample_dir/scenejob.conf.in")
settings=${settings//@SAMPLE_URL@/"${sample_url//%/%%}"}
settings=${settings//@SAMPLE_DIR@/"$sample_dir"}
settings=${settings//@JOB_DIR@/"$output"}
settings=${settings//@VERBOSE_LEVEL@/"$verbose"}
printf '%s\n' "$settings" > "$output/scenejob.conf"

# The DEM list: a header line, then the quadrangle's record, fields
# separated by tabs; the sixth field is the DEM's URL.
{
  printf 'NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\n'
  printf 'JACKSBORO\tTN\t-84.25\t36.625\t24000\t%s\n' "$sample_url/jacksboro.dem.gz"
} > "$output/demlist.txt"

# The palette must be in the job's folder.
cp "$sample_dir/palette.tga" "$output/palette.tga"

echo "== Running the job in $output"
status=0
(cd "$output" &&
  env -u COMSPEC SCENEJOBCOMMAND=final SCENEJOBCONFPATH="$output/scenejob.conf" PATH="$bin:$PATH" \
    "$bin/scenejob" -84.25 36.625) || status=$?
if [ "$status" -ne 0 ]; then
  echo "The scenery job failed (exit code $status); its files are in $output" >&2
  exit "$status"
fi

for product in elevation.tga texture.tga scene.scy image000.tga; do
  if [ ! -f "$output/$product" ]; then
    echo "missing: $output/$product" >&2
    exit 1
  fi
done

# The picture to look at: the terrain, the texture and the texture shaded
# by the terrain side by side.
(cd "$output" && "$bin/preview" elevation.tga texture.tga preview.png)
# The rendered picture as PNG too, where the renderer has libpng.
pictures=(image000.tga)
if ! "$bin/solvane" --help | grep -q 'not in this build'; then
  (cd "$output" && "$bin/solvane" --png scene.scy)
  pictures+=(image000.png)
fi

echo
echo "The scenery:"
for product in elevation.tga texture.tga scene.scy preview.png; do
  echo "  $output/$product"
done
echo "The rendered picture:"
for product in "${pictures[@]}"; do
  echo "  $output/$product"
done
