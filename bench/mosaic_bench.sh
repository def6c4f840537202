#!/usr/bin/env bash
# mosaic_bench.sh [BUILD_DIR] -- joins grids of 16, 64 and 256 rasters of
# 600 x 600 pixels (region's textures) into one with mosaic, against
# gdalbuildvrt + gdal_translate doing the same join of the same bytes (each
# tile read as raw ENVI through a header beside it, written as raw ENVI),
# and prints the times beside cat of the tiles into one file, with the peak
# memory.  The goal: mosaic within 1.5x of the GDAL pair (and near cat).
#
# mosaic is taken from BUILD_DIR/bin (default: build/release, else build,
# in the repository).  The files are made in BENCH_TMP (default /dev/shm);
# the largest grid takes 1.1 GB there.  RUNS (default 5, at least 5) rounds,
# interleaved: each round runs every command once, and each keeps its median.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" gdal-bin time

. "$top/bench/bench_common.sh"
build=$(bench_build_dir mosaic "$@")
mosaic=$build/bin/mosaic
bench_programs_check "$build" mosaic
runs=${RUNS:-5}

work=$(bench_scratch mosaic-bench)
trap 'rm -rf "$work"' EXIT
cd "$work"

tile=600
# tile_make NAME I J: NAME.tga, a tile of random pixels, and NAME.raw, the
# same file (a hard link) with the ENVI header NAME.hdr that lets GDAL read
# its pixels where they lie, placed at column I, row J of the grid (UTM
# coordinates: gdalbuildvrt takes only georeferenced rasters).
tile_make() {
  { printf '\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x58\x02\x58\x02\x18\x00'
    head -c $((tile * tile * 3)) /dev/urandom; } > "$1.tga"
  ln -f "$1.tga" "$1.raw"
  printf '%s\n' ENVI "samples = $tile" "lines = $tile" "bands = 3" "header offset = 18" \
    "file type = ENVI Standard" "data type = 1" "interleave = bip" "byte order = 0" \
    "map info = {UTM, 1, 1, $((500000 + $2 * tile)), $((4000000 - $3 * tile)), 1, 1, 16, North, WGS-84}" \
    > "$1.hdr"
}

echo "grids of $tile x $tile tiles in $(dirname "$work"); medians of $((runs < 5 ? 5 : runs)) interleaved rounds"
printf '%-12s %-40s %8s %8s %10s %8s\n' grid run "wall s" "cpu s" "peak KiB" "ratio"
for side in 4 8 16; do
  rm -f tile_*
  tiles=()
  envi_tiles=()
  for ((j = 0; j < side; j++)); do
    for ((i = 0; i < side; i++)); do
      tile_make "tile_${i}_$j" "$i" "$j"
      tiles+=("tile_${i}_$j.tga")
      envi_tiles+=("tile_${i}_$j.raw")
    done
  done
  cat_tiles() { cat "${tiles[@]}" > out.cat; }
  mosaic_join() { "$mosaic" "$side" "$side" out.tga "${tiles[@]}"; }
  gdal_join() { gdalbuildvrt -q out.vrt "${envi_tiles[@]}" && gdal_translate -q -of ENVI out.vrt out.raw; }
  read -r cat_wall cat_cpu mosaic_wall mosaic_cpu gdal_wall gdal_cpu < <(median_of_each cat_tiles mosaic_join gdal_join)
  # Both joins must have made their whole raster for the times to count.
  bytes=$((side * tile * side * tile * 3))
  [ "$(stat -c %s out.raw)" -eq "$bytes" ] && [ "$(stat -c %s out.tga)" -eq $((bytes + 18)) ] ||
    { echo "a join failed:" >&2; cat run.err >&2; exit 1; }
  mosaic_peak=$(peak_kb "$mosaic" "$side" "$side" out.tga "${tiles[@]}")
  gdal_peak=$(peak_kb gdal_translate -q -of ENVI out.vrt out.raw)
  grid="$((side * side)) ($((side * tile))^2)"
  printf '%-12s %-40s %8s %8s %10s %8s\n' "$grid" "cat of the tiles" "$cat_wall" "$cat_cpu" "-" "-"
  printf '%-12s %-40s %8s %8s %10s %8s\n' "" "gdalbuildvrt + gdal_translate" "$gdal_wall" "$gdal_cpu" "$gdal_peak" "1.00"
  printf '%-12s %-40s %8s %8s %10s %8s\n' "" "mosaic" "$mosaic_wall" "$mosaic_cpu" "$mosaic_peak" \
    "$(awk -v a="$mosaic_wall" -v b="$gdal_wall" 'BEGIN { printf "%.2f", a / b }')"
  rm -f out.*
done
