#!/usr/bin/env bash
# unpal_bench.sh [BUILD_DIR] -- times the conversion of a 3600 x 3600 GIF
# photograph into a TGA raster by unpal against the floor, a plain copy of
# the raster's bytes (cat txt.tga > copy.tga), and against ImageMagick
# (convert to a 24-bit TGA, all threads) and GDAL (gdal_translate to raw
# RGB pixels), the same work.  The commands take turns, A B C D, $runs
# rounds (UNPAL_BENCH_RUNS, at least 5), and each prints its median wall
# and cpu time and its peak memory.
#
# The GIF is the sample texture enlarged to 3600 x 3600 with noise (so that
# its LZW strings are as short as an aerial photograph's) and quantised to
# 256 colours by ImageMagick; UNPAL_BENCH_GIF names another GIF instead.
# BUILD_DIR (default build/release) holds bin/unpal of a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_common.sh"
build=$(bench_build_dir unpal "$@")
runs=${UNPAL_BENCH_RUNS:-5}
[ "$runs" -ge 5 ] || runs=5

"$top/scripts/setup.sh" imagemagick gdal-bin time

unpal=$build/bin/unpal
bench_programs_check "$build" unpal
# The real ImageMagick when it is installed under its own name.
magick=$(command -v convert)
[ -x /usr/bin/convert ] && magick=/usr/bin/convert

work=$(bench_scratch unpal-bench)
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ -n "${UNPAL_BENCH_GIF:-}" ]; then
  cp "$UNPAL_BENCH_GIF" texture.gif
else
  "$magick" "$top/sample/texture_-84.1875_36.5625.gif" -resize '3600x3600!' -attenuate 0.4 +noise Gaussian \
    -colors 256 texture.gif
fi
"$unpal" texture.gif txt.tga

threads=$(nproc)
copy_once() { cat txt.tga > copy.tga; }
unpal_once() { "$unpal" texture.gif out.tga; }
magick_once() { MAGICK_THREAD_LIMIT=$threads "$magick" texture.gif -type TrueColor magick.tga; }
gdal_once() { GDAL_NUM_THREADS=ALL_CPUS gdal_translate -q -of ENVI -expand rgb -co INTERLEAVE=BIP texture.gif gdal.raw; }
commands=(copy_once unpal_once magick_once gdal_once)

declare -A walls cpus
load=$(cut -d' ' -f1-3 /proc/loadavg)
for _ in $(seq "$runs"); do
  for command in "${commands[@]}"; do
    read -r wall cpu <<< "$(time_once "$command")"
    walls[$command]="${walls[$command]:-} $wall"
    cpus[$command]="${cpus[$command]:-} $cpu"
  done
done
cmp -s out.tga txt.tga || { echo "unpal_bench: two runs of unpal differ" >&2; exit 1; }
[ "$(stat -c %s gdal.raw)" -eq $(( $(stat -c %s txt.tga) - 18 )) ] || { echo "unpal_bench: gdal_translate wrote a wrong size" >&2; exit 1; }

median() { tr ' ' '\n' <<< "$1" | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A wall_median cpu_median
for command in "${commands[@]}"; do
  wall_median[$command]=$(median "${walls[$command]}")
  cpu_median[$command]=$(median "${cpus[$command]}")
done
rm -f out.tga magick.tga gdal.raw copy.tga
copy_peak=$(peak_kb cat txt.tga)
unpal_peak=$(peak_kb "$unpal" texture.gif out.tga)
magick_peak=$(MAGICK_THREAD_LIMIT=$threads peak_kb "$magick" texture.gif -type TrueColor magick.tga)
gdal_peak=$(peak_kb gdal_translate -q -of ENVI -expand rgb -co INTERLEAVE=BIP texture.gif gdal.raw)

floor=${wall_median[copy_once]}
echo "unpal benchmark: $(head -c 10 texture.gif | tail -c 4 | od -An -tu2 | awk '{ print $1 " x " $2 }') GIF" \
  "($(( $(stat -c %s texture.gif) / 1024 )) KiB) to a $(( $(stat -c %s txt.tga) / 1048576 )) MiB raster" \
  "in $(dirname "$work"), medians of $runs interleaved runs, $threads processors"
echo "  load average before the runs: $load"
bench_header
bench_row "floor: copy of the raster's bytes (cat txt.tga > copy.tga)" "$floor" "${cpu_median[copy_once]}" "$copy_peak" "$floor"
bench_row "unpal texture.gif txt.tga" "${wall_median[unpal_once]}" "${cpu_median[unpal_once]}" "$unpal_peak" "$floor"
bench_row "convert texture.gif -type TrueColor x.tga" "${wall_median[magick_once]}" "${cpu_median[magick_once]}" "$magick_peak" "$floor"
bench_row "gdal_translate -of ENVI -expand rgb" "${wall_median[gdal_once]}" "${cpu_median[gdal_once]}" "$gdal_peak" "$floor"
awk -v f="$floor" -v u="${wall_median[unpal_once]}" -v m="${wall_median[magick_once]}" -v g="${wall_median[gdal_once]}" \
  -v p="$unpal_peak" 'BEGIN {
  printf "goal: unpal at most 2 x the floor: %s (%.2f x)\n", (u <= 2 * f ? "met" : "NOT met"), u / f
  printf "goal: unpal below ImageMagick and GDAL: %s (%.1f x and %.1f x faster)\n", (u < m && u < g ? "met" : "NOT met"), m / u, g / u
  printf "peak memory of unpal: %d KiB\n", p
}'
