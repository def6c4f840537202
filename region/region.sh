#!/usr/bin/env bash
# region -- one scenery of COLUMNS x ROWS quadrangles.
#
#   region [OPTION]... SETTINGS ULlong ULlat COLUMNS ROWS OUTPUT_DIR
#
# The north-west quadrangle has the upper-left corner (ULlong, ULlat); each
# quadrangle is SV_IMAGEWIDTH degrees wide and high, and the region goes
# east and south from there.  Each quadrangle runs scenejob in a folder of
# its own, OUTPUT_DIR/quads/<long>_<lat>/, started by GNU parallel (on this
# machine's cores, or on other machines through parallel's --sshlogin).
# The quadrangles' rasters are then joined with stitch, each row west to
# east with "h", then the rows north to south with "v"; a raster whose
# size differs from its row's height or its column's width is first
# brought to that size with warp and eight zeros.  mkscene writes
# OUTPUT_DIR/scene.scy, and preview a picture of the whole.
#
# OUTPUT_DIR/quads/ also holds the job's inputs as every machine sees them
# (the settings with their DEM list and rectification file beside them,
# and the palette), the list of quadrangles and GNU parallel's job log,
# from which --resume-failed reruns only the quadrangles that failed.
set -uo pipefail

# Exit codes.
readonly EXIT_OK=0           # the mosaic was written
readonly EXIT_QUADRANGLES=1  # a quadrangle failed (each is reported; the others are kept)
readonly EXIT_INPUT=2        # the settings, their DEM list or rectification file, or the palette
                             # beside them cannot be read, or SV_IMAGEWIDTH is not above 0
readonly EXIT_OUTPUT=3       # OUTPUT_DIR or a file in it cannot be written
readonly EXIT_TOO_LARGE=4    # the mosaic would be wider or higher than 65535 pixels
readonly EXIT_PROGRAM=5      # GNU parallel or a program of the chain cannot be found, or parallel failed on its own
readonly EXIT_MOSAIC=6       # warp, stitch or mkscene failed on the mosaic
readonly EXIT_PREVIEW=7      # preview failed
readonly EXIT_RESUME=8       # --resume-failed for another region than the one in OUTPUT_DIR
readonly EXIT_USAGE=10       # wrong arguments

readonly PROGRAM=region
readonly VERSION=1.0
# The largest width and height of a raster (16-bit header fields).
readonly RASTER_SIDE_MAX=65535
# Decimals of the quadrangles' corners: the texts scenejob gets and the DEM
# list and rectification file are matched against.
readonly CORNER_DECIMALS=9
# The settings keys region reads itself.
readonly KEY_IMAGE_WIDTH=SV_IMAGEWIDTH
readonly KEY_DEM_LIST=SV_DEMLISTFILE
readonly KEY_RECT=SV_RECTFILE

usage() {
  cat <<EOF
Usage: $PROGRAM [OPTION]... SETTINGS ULlong ULlat COLUMNS ROWS OUTPUT_DIR
Builds one scenery of COLUMNS x ROWS quadrangles in OUTPUT_DIR: the north-west
quadrangle has the upper-left corner (ULlong, ULlat), west and south negative;
each is SV_IMAGEWIDTH degrees wide and high, going east and south.  SETTINGS is
a scenejob settings file; its DEM list and rectification file serve every
quadrangle, and palette.tga beside it colours them.

  -j, --jobs=N            run N quadrangles at a time (default: one per CPU
                            thread of each machine)
      --bar               show GNU parallel's progress bar
      --resume-failed     run only the quadrangles that failed or did not run
                            in the last run into OUTPUT_DIR, then the mosaic
  -S, --sshlogin=LOGIN    run quadrangles on LOGIN (GNU parallel's form; ":"
                            is this machine); may be given more than once
      --sshloginfile=FILE   take the logins from FILE
      --ssh=COMMAND       reach the logins with COMMAND instead of ssh
      --shared            OUTPUT_DIR has the same path on every machine, so
                            nothing is transferred; without it each
                            quadrangle's inputs are sent to its machine and
                            its folder is returned
  -h, --help              show this help and exit
      --version           show the version and exit

On other machines the chain's programs must be on PATH.  Exit codes: 0 the
mosaic was written, 1 a quadrangle failed, 2 an input cannot be read, 3 the
output folder cannot be written, 4 the mosaic would be above 65535 pixels,
5 a program is missing, 6 the mosaic step failed, 7 preview failed, 8 a
resumed region differs, 10 wrong arguments.
EOF
}

fail() {
  printf '%s: %s\n' "$PROGRAM" "$1" >&2
  exit "$2"
}

usage_error() {
  printf "%s: %s\nTry '%s --help' for more information.\n" "$PROGRAM" "$1" "$PROGRAM" >&2
  exit "$EXIT_USAGE"
}

# The folder this script lies in, after symbolic links.
self_dir=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)

# program_find NAME: the path of a program of the chain, looked up beside
# region, then in the current folder, then along PATH; empty when absent.
program_find() {
  if [ -x "$self_dir/$1" ]; then
    printf '%s\n' "$self_dir/$1"
  elif [ -x "./$1" ]; then
    printf '%s\n' "$PWD/$1"
  else
    command -v "$1" || true
  fi
}

# settings_value FILE KEY: the value of KEY in a scenejob settings file, read
# as scenejob reads it (leading white space passed over, "#" lines skipped,
# the key matched as a prefix, the value after the first run of white space,
# the last line winning), and nothing when no line sets it.
settings_value() {
  awk -v key="$2" '
    { sub(/\r$/, "")
      line = $0
      sub(/^[ \t\v\f\r]+/, "", line)
      if (substr(line, 1, 1) == "#" || substr(line, 1, length(key)) != key) next
      value = line
      sub(/^[^ \t\v\f\r]*[ \t\v\f\r]*/, "", value)
      found = 1
    }
    END { if (found) printf "%s", value }' "$1"
}

# rect_size FILE LATITUDE: "nWidth nHeight" of the rectification record of
# LATITUDE (the first line of a latitude and ten integers whose latitude
# equals it), or nothing.
rect_size() {
  awk -v lat="$2" '
    NF >= 11 && $1 ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ {
      for (i = 2; i <= 11; i++) if ($i !~ /^[-+]?[0-9]+$/) next
      if ($1 + 0 == lat + 0) { print $10 + 0, $11 + 0; exit }
    }' "$1"
}

# corner_texts START STEP DIRECTION COUNT: START + DIRECTION x i x STEP for
# i from 0 to COUNT - 1 (DIRECTION 1 east, -1 south),
# one a line, with CORNER_DECIMALS decimals and trailing zeros dropped
# ("-79.625", "40").
corner_texts() {
  awk -v start="$1" -v step="$2" -v direction="$3" -v count="$4" -v decimals="$CORNER_DECIMALS" 'BEGIN {
    for (i = 0; i < count; i++) {
      text = sprintf("%." decimals "f", start + direction * i * step)
      sub(/0+$/, "", text); sub(/\.$/, "", text)
      if (text == "-0") text = "0"
      print text
    } }'
}

# raster_size FILE: "width height" from a TGA header, or nothing.
raster_size() {
  local bytes
  bytes=$(od -An -tu1 -j12 -N4 "$1" 2>/dev/null) || return 0
  set -- $bytes
  [ $# -eq 4 ] && echo "$(($1 + 256 * $2)) $(($3 + 256 * $4))"
}

# ---- Arguments

jobs=""
bar=0
resume=0
shared=0
ssh_command=""
logins=()
operands=()
option_value() {
  # $1 the option as given, $2 the next argument; sets value and shift_count.
  case $1 in
    --*=*) value=${1#*=}; shift_count=1 ;;
    *) [ $# -ge 2 ] || usage_error "option '$1' requires an argument"
       value=$2; shift_count=2 ;;
  esac
}
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit "$EXIT_OK" ;;
    --version) printf '%s %s\n' "$PROGRAM" "$VERSION"; exit "$EXIT_OK" ;;
    -j|--jobs|--jobs=*)
      option_value "$@"; jobs=$value; shift "$shift_count"
      [[ $jobs =~ ^[1-9][0-9]*$ ]] || usage_error "--jobs needs a whole number above 0, not '$jobs'" ;;
    -j*) jobs=${1#-j}; shift
      [[ $jobs =~ ^[1-9][0-9]*$ ]] || usage_error "--jobs needs a whole number above 0, not '$jobs'" ;;
    --bar) bar=1; shift ;;
    --resume-failed) resume=1; shift ;;
    --shared) shared=1; shift ;;
    -S|--sshlogin|--sshlogin=*) option_value "$@"; logins+=(--sshlogin "$value"); shift "$shift_count" ;;
    --sshloginfile|--sshloginfile=*) option_value "$@"; logins+=(--sshloginfile "$value"); shift "$shift_count" ;;
    --ssh|--ssh=*) option_value "$@"; ssh_command=$value; shift "$shift_count" ;;
    --) shift; operands+=("$@"); break ;;
    -[0-9.]*) operands+=("$1"); shift ;;   # a negative longitude or latitude
    -?*) usage_error "unrecognized option '$1'" ;;
    *) operands+=("$1"); shift ;;
  esac
done
if [ ${#operands[@]} -ne 6 ]; then
  usage >&2
  exit "$EXIT_USAGE"
fi
settings=${operands[0]}
ul_long=${operands[1]}
ul_lat=${operands[2]}
columns=${operands[3]}
rows=${operands[4]}
output_dir=${operands[5]}
number='^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)$'
[[ $ul_long =~ $number ]] || usage_error "ULlong must be a decimal number, not '$ul_long'"
[[ $ul_lat =~ $number ]] || usage_error "ULlat must be a decimal number, not '$ul_lat'"
# Every quadrangle adds at least one pixel to the mosaic's side.
[[ $columns =~ ^[1-9][0-9]{0,4}$ ]] && [ "$columns" -le "$RASTER_SIDE_MAX" ] ||
  usage_error "COLUMNS must be a whole number from 1 to $RASTER_SIDE_MAX, not '$columns'"
[[ $rows =~ ^[1-9][0-9]{0,4}$ ]] && [ "$rows" -le "$RASTER_SIDE_MAX" ] ||
  usage_error "ROWS must be a whole number from 1 to $RASTER_SIDE_MAX, not '$rows'"
[ ${#logins[@]} -eq 0 ] && [ "$shared" -eq 1 ] && usage_error "--shared needs --sshlogin or --sshloginfile"

# ---- Programs

parallel=$(command -v parallel || true)
[ -n "$parallel" ] || fail "GNU parallel is not installed (Debian package \"parallel\")" "$EXIT_PROGRAM"
for name in scenejob warp stitch mkscene preview; do
  path=$(program_find "$name")
  [ -n "$path" ] || fail "cannot find the program \"$name\"" "$EXIT_PROGRAM"
  printf -v "program_$name" '%s' "$path"
done

# ---- Inputs

[ -f "$settings" ] && [ -r "$settings" ] || fail "cannot read the settings file \"$settings\"" "$EXIT_INPUT"
image_width=$(settings_value "$settings" "$KEY_IMAGE_WIDTH")
dem_list=$(settings_value "$settings" "$KEY_DEM_LIST")
rect_file=$(settings_value "$settings" "$KEY_RECT")
palette=$(dirname "$settings")/palette.tga
awk -v w="$image_width" 'BEGIN { exit !(w + 0 > 0) }' ||
  fail "$KEY_IMAGE_WIDTH in \"$settings\" must be above 0 to lay out the quadrangles" "$EXIT_INPUT"
[ -f "$dem_list" ] && [ -r "$dem_list" ] || fail "cannot read the DEM list file \"$dem_list\"" "$EXIT_INPUT"
[ -f "$rect_file" ] && [ -r "$rect_file" ] ||
  fail "cannot read the rectification parameter file \"$rect_file\"" "$EXIT_INPUT"
[ -f "$palette" ] && [ -r "$palette" ] || fail "cannot read the palette \"$palette\"" "$EXIT_INPUT"

# The corners: longitudes of the columns, latitudes of the rows.
mapfile -t column_long < <(corner_texts "$ul_long" "$image_width" 1 "$columns")
mapfile -t row_lat < <(corner_texts "$ul_lat" "$image_width" -1 "$rows")

# mosaic_check KIND WIDTHS HEIGHTS: refuses a mosaic whose summed column
# widths or row heights are above RASTER_SIDE_MAX, naming the largest
# region (from the north-west corner) that fits.
mosaic_check() {
  local kind=$1 widths=$2 heights=$3
  awk -v kind="$kind" -v max="$RASTER_SIDE_MAX" -v widths="$widths" -v heights="$heights" 'BEGIN {
    nw = split(widths, w, " "); nh = split(heights, h, " ")
    for (i = 1; i <= nw; i++) { width += w[i]; if (width <= max) fit_columns = i }
    for (j = 1; j <= nh; j++) { height += h[j]; if (height <= max) fit_rows = j }
    if (width <= max && height <= max) exit 0
    printf "%s: the %s mosaic would be %d x %d pixels, above %d; " \
      "the largest region that fits is %d x %d quadrangles\n", \
      "region", kind, width, height, max, fit_columns, fit_rows > "/dev/stderr"
    exit 1 }'
}

# The textures' sizes are known before anything runs: the rectification
# record of each row's latitude gives nWidth and nHeight.  A missing record
# is left to that row's quadrangles to report.
texture_widths=""
texture_heights=""
widest=0
for ((j = 0; j < rows; j++)); do
  size=$(rect_size "$rect_file" "${row_lat[j]}")
  [ -n "$size" ] || continue
  set -- $size
  [ "$1" -gt "$widest" ] && widest=$1
  texture_heights+=" $2"
done
for ((i = 0; i < columns; i++)); do texture_widths+=" $widest"; done
mosaic_check texture "$texture_widths" "$texture_heights" || exit "$EXIT_TOO_LARGE"

# ---- The quadrangles

quads=$output_dir/quads
mkdir -p "$quads" 2>/dev/null || fail "cannot make the folder \"$quads\"" "$EXIT_OUTPUT"
list=$quads/list.txt
joblog=$quads/joblog.txt
new_list=$(for ((j = 0; j < rows; j++)); do
  for ((i = 0; i < columns; i++)); do
    printf '%s_%s\t%s\t%s\n' "${column_long[i]}" "${row_lat[j]}" "${column_long[i]}" "${row_lat[j]}"
  done
done)
if [ "$resume" -eq 1 ] && [ -f "$list" ] && [ "$(cat "$list")" != "$new_list" ]; then
  fail "\"$output_dir\" holds another region; --resume-failed resumes only the same quadrangles" "$EXIT_RESUME"
fi
printf '%s\n' "$new_list" > "$list" || fail "cannot write \"$list\"" "$EXIT_OUTPUT"

# The inputs as every quadrangle sees them from its folder: the settings
# with their DEM list and rectification file beside them (the last line of
# a key wins), and the palette.
{ cat "$settings" && printf '\n%s ../demlist.txt\n%s ../rectification.txt\n' "$KEY_DEM_LIST" "$KEY_RECT"; } \
  > "$quads/scenejob.conf" &&
  cp "$dem_list" "$quads/demlist.txt" && cp "$rect_file" "$quads/rectification.txt" &&
  cp "$palette" "$quads/palette.tga" || fail "cannot write the inputs into \"$quads\"" "$EXIT_OUTPUT"
quad_inputs=(quads/scenejob.conf quads/demlist.txt quads/rectification.txt quads/palette.tga)

# One quadrangle: {1} its folder, {2} and {3} its corner.  Its messages
# go to scenejob.log in its folder; it never starts the renderer.
scenejob=$program_scenejob
[ ${#logins[@]} -gt 0 ] && scenejob=scenejob
printf -v job_command 'cd quads && mkdir -p ./{1} && cp palette.tga ./{1}/ && cd ./{1} && '\
'env -u SCENEJOBCOMMAND SCENEJOBCONFPATH=../scenejob.conf %q {2} {3} > scenejob.log 2>&1' "$scenejob"

parallel_args=(--colsep '\t' --joblog quads/joblog.txt --arg-file quads/list.txt)
[ -n "$jobs" ] && parallel_args+=(--jobs "$jobs")
[ "$bar" -eq 1 ] && parallel_args+=(--bar)
[ "$resume" -eq 1 ] && parallel_args+=(--resume-failed)
if [ ${#logins[@]} -gt 0 ]; then
  parallel_args+=("${logins[@]}")
  [ -n "$ssh_command" ] && parallel_args+=(--ssh "$ssh_command")
  if [ "$shared" -eq 1 ]; then
    parallel_args+=(--workdir "$(cd "$output_dir" && pwd)")
  else
    # Each job gets a fresh folder on its machine, with the inputs sent
    # there; its quadrangle's folder comes back, and the machine's folder
    # is removed.
    parallel_args+=(--workdir ... --cleanup --return 'quads/{1}')
    for input in "${quad_inputs[@]}"; do parallel_args+=(--transferfile "$input"); done
  fi
fi

total=$((columns * rows))
if [ "$resume" -eq 1 ]; then
  echo "Running the quadrangles of $quads that failed or did not run"
else
  echo "Running $total quadrangles in $quads"
fi
parallel_status=0
(cd "$output_dir" && "$parallel" "${parallel_args[@]}" "$job_command") || parallel_status=$?
if [ "$parallel_status" -eq 255 ]; then
  fail "GNU parallel ended with an error of its own (exit code 255)" "$EXIT_PROGRAM"
fi

# The outcome of each quadrangle: the last line of the job log for its
# sequence number (a resumed run adds lines), so "exit signal" or nothing.
declare -A outcome=()
while IFS=$'\t' read -r seq _ _ _ _ _ exitval signal _; do
  [[ $seq =~ ^[0-9]+$ ]] && outcome[$seq]="$exitval $signal"
done < <(cat "$joblog" 2>/dev/null)
failed=0
seq=0
while IFS=$'\t' read -r folder _ _; do
  seq=$((seq + 1))
  result=${outcome[$seq]:-}
  [ "$result" = "0 0" ] && continue
  failed=$((failed + 1))
  if [ -z "$result" ]; then
    printf '%s: quadrangle %s did not run; its folder: %s\n' "$PROGRAM" "$folder" "$quads/$folder" >&2
    continue
  fi
  set -- $result
  if [ "$2" -ne 0 ]; then
    printf '%s: quadrangle %s was stopped by signal %s; its folder: %s\n' "$PROGRAM" "$folder" "$2" "$quads/$folder" >&2
  else
    printf '%s: quadrangle %s failed (exit code %s); its folder: %s\n' "$PROGRAM" "$folder" "$1" "$quads/$folder" >&2
  fi
  if [ -f "$quads/$folder/scenejob.log" ]; then
    sed 's/^/    /' "$quads/$folder/scenejob.log" >&2
  fi
done < "$list"
if [ "$failed" -gt 0 ]; then
  printf '%s: %d of %d quadrangles failed; the others are kept. Run again with --resume-failed to rerun only those.\n' \
    "$PROGRAM" "$failed" "$total" >&2
  exit "$EXIT_QUADRANGLES"
fi

# ---- The mosaic

work=$(mktemp -d "$output_dir/mosaic.XXXXXX") || fail "cannot make a folder in \"$output_dir\"" "$EXIT_OUTPUT"
trap 'rm -rf "$work"' EXIT

# mosaic_join PRODUCT: joins PRODUCT of every quadrangle into
# $work/PRODUCT, resizing where the sizes differ.
mosaic_join() {
  local product=$1 i j size file target row_file joined next
  local -a width height col_width row_height
  for ((j = 0; j < rows; j++)); do
    for ((i = 0; i < columns; i++)); do
      file=$quads/${column_long[i]}_${row_lat[j]}/$product
      size=$(raster_size "$file")
      [ -n "$size" ] || { printf '%s: cannot read "%s"\n' "$PROGRAM" "$file" >&2; return 1; }
      set -- $size
      width[j * columns + i]=$1
      height[j * columns + i]=$2
      [ "$1" -gt "${col_width[i]:-0}" ] && col_width[i]=$1
      [ "$2" -gt "${row_height[j]:-0}" ] && row_height[j]=$2
    done
  done
  mosaic_check "${product%.tga}" "${col_width[*]}" "${row_height[*]}" || return 2

  for ((j = 0; j < rows; j++)); do
    row_file=""
    for ((i = 0; i < columns; i++)); do
      file=$quads/${column_long[i]}_${row_lat[j]}/$product
      if [ "${width[j * columns + i]}" -ne "${col_width[i]}" ] ||
        [ "${height[j * columns + i]}" -ne "${row_height[j]}" ]; then
        target=$work/${product%.tga}_resized_${i}_$j.tga
        "$program_warp" "$file" "$target" 0 0 0 0 0 0 0 0 "${col_width[i]}" "${row_height[j]}" > /dev/null || return 1
        # warp ends with 0 without writing when it cannot map the raster.
        [ "$(raster_size "$target")" = "${col_width[i]} ${row_height[j]}" ] ||
          { printf '%s: warp could not resize "%s"\n' "$PROGRAM" "$file" >&2; return 1; }
        file=$target
      fi
      if [ -z "$row_file" ]; then
        row_file=$file
      else
        joined=$work/${product%.tga}_row_${j}_$i.tga
        "$program_stitch" "$row_file" "$file" h "$joined" || return 1
        row_file=$joined
      fi
    done
    if [ "$j" -eq 0 ]; then
      next=$row_file
    else
      joined=$work/${product%.tga}_rows_$j.tga
      "$program_stitch" "$next" "$row_file" v "$joined" || return 1
      next=$joined
    fi
  done
  # A region of one quadrangle keeps that quadrangle's raster as it is.
  if [[ $next == "$work"/* ]]; then
    mv -f "$next" "$work/$product.joined" || return 1
  else
    cp "$next" "$work/$product.joined" || return 1
  fi
}

# The two mosaics are joined at the same time, each in files of its own.
echo "Joining the mosaic in $output_dir"
mosaic_join elevation.tga &
elevation_join=$!
mosaic_join texture.tga &
texture_join=$!
elevation_status=0
texture_status=0
wait "$elevation_join" || elevation_status=$?
wait "$texture_join" || texture_status=$?
for status in "$elevation_status" "$texture_status"; do
  [ "$status" -eq 2 ] && exit "$EXIT_TOO_LARGE"
done
[ "$elevation_status" -eq 0 ] || fail "the elevation mosaic could not be made" "$EXIT_MOSAIC"
[ "$texture_status" -eq 0 ] || fail "the texture mosaic could not be made" "$EXIT_MOSAIC"
mv -f "$work/elevation.tga.joined" "$output_dir/elevation.tga" &&
  mv -f "$work/texture.tga.joined" "$output_dir/texture.tga" ||
  fail "cannot write the mosaic into \"$output_dir\"" "$EXIT_OUTPUT"
(cd "$output_dir" && "$program_mkscene" elevation.tga texture.tga scene.scy > /dev/null) ||
  fail "mkscene could not write \"$output_dir/scene.scy\"" "$EXIT_MOSAIC"

(cd "$output_dir" && "$program_preview" elevation.tga texture.tga preview.png > /dev/null) ||
  fail "preview could not write \"$output_dir/preview.png\"" "$EXIT_PREVIEW"
echo "The scenery: $output_dir/scene.scy"
exit "$EXIT_OK"
