#!/usr/bin/env bash
# warp_bench.sh [build dir] -- times a 10000 x 10000 rectification by warp
# against copying the raster's bytes once and against ImageMagick's
# bilinear distortion with point sampling of the same input and control
# points, and prints the figures side by side.
#
# The build dir (default build/release) holds bin/warp and
# bench/bench_warp_input of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
. "$top/bench/bench_common.sh"
runs=${WARP_BENCH_RUNS:-3}
size=10000

"$top/scripts/setup.sh" imagemagick

warp=$build/bin/warp
generator=$build/bench/bench_warp_input
bench_programs_check "$build" warp bench_warp_input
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
load=$(cut -d' ' -f1-3 /proc/loadavg)

# A mild skew and rotation: the input positions of the output's corners.
corners=(150 120 9870 40 60 9910 9930 9800)
read -r xul yul xur yur xll yll xlr ylr <<< "${corners[*]}"
im_points="$xul,$yul 0,0  $xur,$yur $size,0  $xll,$yll 0,$size  $xlr,$ylr $size,$size"


copy_once() { cat in.tga > copy.tga; }
warp_once() { "$warp" in.tga out.tga "${corners[@]}" $size $size; }
imagemagick_once() {
  "${imagemagick[@]}" in.tga -filter point -interpolate nearest -distort Bilinear "$im_points" im.tga
}
imagemagick_one_thread() {
  "${imagemagick[@]}" -limit thread 1 in.tga -filter point -interpolate nearest -distort Bilinear "$im_points" im1.tga
}

read -r copy_wall copy_cpu <<< "$(best_of copy_once)"
read -r warp_wall warp_cpu <<< "$(best_of warp_once)"
read -r im_wall im_cpu <<< "$(best_of imagemagick_once)"
read -r im1_wall im1_cpu <<< "$(best_of imagemagick_one_thread)"
# An output of the wrong size means the run timed was not a rectification.
[ "$(stat -c %s out.tga)" -eq "$(stat -c %s in.tga)" ] || { echo "warp_bench: warp wrote a wrong size" >&2; exit 1; }
for output in im.tga im1.tga; do
  [ -s "$output" ] || { echo "warp_bench: ImageMagick wrote no $output:" >&2; cat run.err >&2; exit 1; }
done
rm -f copy.tga out.tga im.tga im1.tga

megabytes=$(( $(stat -c %s in.tga) / 1000000 ))
threads=$(nproc)
echo "warp benchmark: $size x $size raster ($megabytes MB), best of $runs runs"
echo "  load average before the runs: $load"
awk -v cw="$copy_wall" -v cc="$copy_cpu" -v ww="$warp_wall" -v wc="$warp_cpu" \
    -v iw="$im_wall" -v ic="$im_cpu" -v i1w="$im1_wall" -v i1c="$im1_cpu" -v threads="$threads" 'BEGIN {
  printf "  %-44s %9s %9s  %s\n", "run", "wall s", "cpu s", "wall compared"
  printf "  %-44s %9.3f %9.3f  %s\n", "plain copy of the file (cat in > out)", cw, cc, "1.00 x copy"
  printf "  %-44s %9.3f %9.3f  %.2f x copy\n", "warp (one thread)", ww, wc, ww / cw
  printf "  %-44s %9.3f %9.3f  %.1f x warp\n", "ImageMagick -distort Bilinear, " threads " threads", iw, ic, iw / ww
  printf "  %-44s %9.3f %9.3f  %.1f x warp\n", "ImageMagick -distort Bilinear, 1 thread", i1w, i1c, i1w / ww
  printf "goal: warp within 3 x copy: %s (%.2f x); ImageMagick at least 5 x warp: %s (%.1f x)\n",
         (ww <= 3 * cw ? "met" : "NOT met"), ww / cw, (iw >= 5 * ww ? "met" : "NOT met"), iw / ww
}'
