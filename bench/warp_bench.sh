#!/usr/bin/env bash
# warp_bench.sh [build dir] -- times a 10000 x 10000 rectification by warp
# against copying the raster's bytes once and against ImageMagick's
# bilinear distortion with point sampling of the same input and control
# points, and prints the figures side by side.
#
# The build dir (default /work/main/build/release) holds bin/warp and
# bench/bench_warp_input of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-/work/main/build/release}
runs=${WARP_BENCH_RUNS:-3}
size=10000

"$top/scripts/setup.sh" imagemagick

warp=$build/bin/warp
generator=$build/bench/bench_warp_input
for program in "$warp" "$generator"; do
  if [ ! -x "$program" ]; then
    echo "warp_bench: $program is missing; build it with" >&2
    echo "  cmake -S $top -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build --target warp bench_warp_input" >&2
    exit 1
  fi
done
if command -v magick > /dev/null; then imagemagick=(magick); else imagemagick=(/usr/bin/convert); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# ImageMagick's system policy caps a picture at 128 megapixels and its pixel
# cache at 1 GiB of disk; this run's own policy lets 10000 x 10000 stay in
# memory.
cat > policy.xml <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="32GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH=$work

"$generator" in.tga $size $size

# A mild skew and rotation: the input positions of the output's corners.
corners=(150 120 9870 40 60 9910 9930 9800)
read -r xul yul xur yur xll yll xlr ylr <<< "${corners[*]}"
im_points="$xul,$yul 0,0  $xur,$yur $size,0  $xll,$yll 0,$size  $xlr,$ylr $size,$size"

# best_of COMMAND...: the shortest wall-clock time of $runs runs, in seconds.
best_of() {
  local best="" start end elapsed
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    elapsed=$(( end - start ))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

copy_once() { cat in.tga > copy.tga; }
warp_once() { "$warp" in.tga out.tga "${corners[@]}" $size $size; }
imagemagick_once() {
  "${imagemagick[@]}" in.tga -filter point -interpolate nearest -distort Bilinear "$im_points" im.tga
}
imagemagick_one_thread() {
  "${imagemagick[@]}" -limit thread 1 in.tga -filter point -interpolate nearest -distort Bilinear "$im_points" im1.tga
}

copy_time=$(best_of copy_once)
warp_time=$(best_of warp_once)
im_time=$(best_of imagemagick_once)
im1_time=$(best_of imagemagick_one_thread)
rm -f copy.tga out.tga im.tga im1.tga

megabytes=$(( $(stat -c %s in.tga) / 1000000 ))
threads=$(nproc)
echo "warp benchmark: $size x $size raster ($megabytes MB), best of $runs runs, wall-clock seconds"
awk -v copy="$copy_time" -v warp="$warp_time" -v im="$im_time" -v im1="$im1_time" -v threads="$threads" 'BEGIN {
  printf "  %-46s %8s  %s\n", "run", "seconds", "compared"
  printf "  %-46s %8.3f  %s\n", "plain copy of the file (cat in > out)", copy, "1.00 x copy"
  printf "  %-46s %8.3f  %.2f x copy\n", "warp (one thread)", warp, warp / copy
  printf "  %-46s %8.3f  %.1f x warp\n", "ImageMagick -distort Bilinear, " threads " threads", im, im / warp
  printf "  %-46s %8.3f  %.1f x warp\n", "ImageMagick -distort Bilinear, 1 thread", im1, im1 / warp
  printf "goal: warp within 3 x copy: %s; ImageMagick at least 5 x warp: %s\n",
         (warp <= 3 * copy ? "met" : "NOT met"), (im >= 5 * warp ? "met" : "NOT met")
}'
