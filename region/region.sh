#!/usr/bin/env bash
# region -- one scenery of COLUMNS x ROWS quadrangles.
#
#   region [OPTION]... SETTINGS ULlong ULlat COLUMNS ROWS OUTPUT_DIR
#
# The north-west quadrangle has the upper-left corner (ULlong, ULlat); each
# quadrangle is SV_IMAGEWIDTH degrees wide and high, and the region goes
# east and south from there.  Each quadrangle runs scenejob in a folder of
# its own, OUTPUT_DIR/quads/<long>_<lat>/, started by region itself on this
# machine's cores, or by GNU parallel on other machines (its --sshlogin)
# and for its --bar.
# Each quadrangle's texture.tga is its rectified photograph (its jobs blend
# with "+ 1 0"); mosaic joins the elevation rasters and the photographs in
# one run, a pass each; the second pass tints the elevation mosaic once,
# stretches it to the photographs' size as warp does with eight zeros, and
# blends it into the joined photographs with the settings' colour operator
# on the way out: the texture is the whole area's, tinted once, with no
# seam between quadrangles.  A raster whose size differs from its row's
# height or its column's width is first brought to that size with warp,
# and the two mosaics are then made by two runs of mosaic.
# mkscene writes OUTPUT_DIR/scene.scy, and preview a picture of the whole.
#
# SIGINT, SIGTERM and SIGHUP stop what region started (GNU parallel and its
# jobs, or the step of the mosaic) and wait for it; region then names the
# quadrangles that did not finish and ends with the signal.  A lock file in
# OUTPUT_DIR/quads and one in each quadrangle's folder, held for the whole
# run of what uses it (and by whatever a stopped job left running), keep
# a second run from racing the first.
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
                             # beside them cannot be read, SV_IMAGEWIDTH is not above 0, or the
                             # lookups lack a quadrangle's records
readonly EXIT_OUTPUT=3       # OUTPUT_DIR or a file in it cannot be written
readonly EXIT_TOO_LARGE=4    # the mosaic would be wider or higher than 65535 pixels
readonly EXIT_PROGRAM=5      # GNU parallel, flock or a program of the chain cannot be found, or parallel failed on its own
readonly EXIT_MOSAIC=6       # mosaic, warp or mkscene failed on the mosaic
readonly EXIT_PREVIEW=7      # preview failed
readonly EXIT_RESUME=8       # --resume-failed for another region than the one in OUTPUT_DIR
readonly EXIT_BUSY=9         # another run of region, or a job it left, still works in OUTPUT_DIR
readonly EXIT_USAGE=10       # wrong arguments
readonly EXIT_RENDER=11      # --render: solvane failed on the mosaic's scene.scy

readonly PROGRAM=region
readonly VERSION=1.0
# The largest width and height of a raster (16-bit header fields).
readonly RASTER_SIDE_MAX=65535
# Decimals of the quadrangles' corners: the texts scenejob gets and the DEM
# list and rectification file are matched against.
readonly CORNER_DECIMALS=9
# The settings keys region names or sets.
readonly KEY_IMAGE_WIDTH=SV_IMAGEWIDTH
readonly KEY_DEM_LIST=SV_DEMLISTFILE
readonly KEY_RECT=SV_RECTFILE
readonly KEY_OPERATOR=SV_COLOROPERATOR
# The colour operator of the quadrangles' jobs: their texture.tga is then
# their rectified photograph, byte for byte.
readonly PHOTO_OPERATOR="+ 1 0"
# The lock file of OUTPUT_DIR/quads and of each quadrangle's folder.
readonly LOCK_NAME=.region.lock
# The exit code of a quadrangle's job whose folder another job holds.
readonly JOB_BUSY=75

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
      --render            render the mosaic's scene.scy with solvane into
                            OUTPUT_DIR/image000.tga (skipped, with a message,
                            when solvane is not installed)
  -S, --sshlogin=LOGIN    run quadrangles on LOGIN (GNU parallel's form; ":"
                            is this machine); may be given more than once
      --sshloginfile=FILE   take the logins from FILE
      --ssh=COMMAND       reach the logins with COMMAND instead of ssh (by
                            default one ssh connection per machine)
      --shared            OUTPUT_DIR has the same path on every machine, so
                            nothing is transferred; without it the inputs
                            are sent once to each machine and each
                            quadrangle's folder is returned
  -h, --help              show this help and exit
      --version           show the version and exit

On other machines the chain's programs and flock must be on PATH.  Ctrl-C
(SIGINT), SIGTERM and SIGHUP stop the quadrangles or the mosaic; run again
with --resume-failed to finish.  Exit codes: 0 the mosaic was written, 1 a
quadrangle failed, 2 an input cannot be read, 3 the output folder cannot be
written, 4 the mosaic would be above 65535 pixels, 5 a program is missing,
6 the mosaic step failed, 7 preview failed, 8 a resumed region differs,
9 another run still works in the output folder, 10 wrong arguments,
11 solvane failed; stopped by a signal, region ends with that signal.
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

# The folder this script lies in, after a symbolic link to it (one in a
# folder's path leads to the same files), as an absolute path: region
# moves into OUTPUT_DIR for its last steps.
self=${BASH_SOURCE[0]}
[ -L "$self" ] && self=$(readlink -f "$self")
case $self in
  /*) ;;
  *) self=$PWD/$self ;;
esac
self_dir=${self%/*}

# program_find NAME: sets found to the path of a program of the chain,
# looked up beside region (after symbolic links), then along PATH; empty
# when absent.  The current folder is not searched: it may hold anything.
program_find() {
  found=""
  if [ -x "$self_dir/$1" ]; then
    found=$self_dir/$1
  else
    found=$(command -v "$1") || found=""
  fi
}

# raster_sizes FILE...: "width height" of each raster, one a line (an
# empty line for one that cannot be read), from the raster library.
raster_sizes() {
  "$program_region_query" size "$@"
}

# ---- Stopping
#
# What region waits for runs in the background, so that a signal's trap
# runs at once; the trap passes SIGTERM on to it (a background job of a
# script ignores SIGINT, and GNU parallel stops its jobs on SIGTERM) and
# the wait goes on until it has ended.
declare -A children=()
stop_signal=""
declare -A running=()
stopped=()
stop_on() {
  stop_signal=$1
  local pid
  for pid in "${!children[@]}" "${!running[@]}"; do group_stop "$pid"; done
  stopped+=("${!running[@]}")
  return 0
}

# group_stop PID: SIGTERM to what PID runs.  A job run here leads a process
# group of its own: all of it stops.
group_stop() {
  kill -TERM -- "-$1" 2>/dev/null || kill -TERM "$1" 2>/dev/null
}
trap 'stop_on INT' INT
trap 'stop_on TERM' TERM
trap 'stop_on HUP' HUP

# child_start COMMAND...: starts COMMAND in the background, where a signal
# stops it; sets started_child to its process id.
child_start() {
  "$@" &
  started_child=$!
  children[$started_child]=1
  # A stop that came as the child started has not reached it.
  [ -z "$stop_signal" ] || group_stop "$started_child"
}

# child_wait PID: the status of the child PID once it has ended (a trap
# that ends the wait while it is stopping does not end this wait).
child_wait() {
  local status
  while :; do
    status=0
    wait "$1" || status=$?
    if [ -n "$stop_signal" ] && kill -0 "$1" 2>/dev/null; then continue; fi
    break
  done
  unset "children[$1]"
  return "$status"
}

# run_child COMMAND...: runs COMMAND and returns its status, stopping it
# when a signal comes.
run_child() {
  child_start "$@"
  child_wait "$started_child"
}

# mosaic_leftovers_remove: the mosaic's intermediate files, if there are
# any: the elevation mosaic not yet in OUTPUT_DIR and the work folder.
mosaic_leftovers_remove() {
  if [ -n "${elevation_wait:-}" ] && [ -e "$elevation_wait" ]; then rm -f "$elevation_wait"; fi
  if [ -n "${work:-}" ]; then rm -rf "$work"; fi
}

# stop_end: ends region with the signal it was stopped by, as its caller
# expects of a stopped program.
stop_end() {
  mosaic_leftovers_remove
  trap - "$stop_signal"
  kill -s "$stop_signal" $$
  exit 128
}

# ---- Arguments

# path_from_start PATH: PATH as seen from where region was started (it
# runs GNU parallel in OUTPUT_DIR); parallel's own names ".." and "-" stay.
path_from_start() {
  case $1 in
    /*|..|-) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "$1" ;;
  esac
}

# login_is_here LOGIN: whether every login of a -S value is this machine
# (":", with or without a number of jobs).
login_is_here() {
  local login
  local -a list
  IFS=, read -r -a list <<< "$1"
  for login in "${list[@]}"; do
    [[ $login =~ ^([0-9]+/)?:$ ]] || return 1
  done
  return 0
}

jobs=""
remote=0
bar=0
resume=0
render=0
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
    --render) render=1; shift ;;
    --resume-failed) resume=1; shift ;;
    --shared) shared=1; shift ;;
    -S|--sshlogin|--sshlogin=*) option_value "$@"; logins+=(--sshlogin "$value"); shift "$shift_count"
      login_is_here "$value" || remote=1 ;;
    --sshloginfile|--sshloginfile=*) option_value "$@"; logins+=(--sshloginfile "$(path_from_start "$value")")
      remote=1; shift "$shift_count" ;;
    --ssh|--ssh=*) option_value "$@"; ssh_command=$value; shift "$shift_count"
      # A relative path of the command is taken from where region started.
      first=${ssh_command%% *}
      [[ $first == */* ]] && ssh_command=$(path_from_start "$first")${ssh_command:${#first}} ;;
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

# GNU parallel runs the quadrangles on other machines and draws --bar;
# on this machine alone region runs them itself, as parallel's start-up
# takes longer than a small quadrangle's job.  That needs wait -n -p
# (bash 5.1).
use_parallel=0
if [ ${#logins[@]} -gt 0 ] || [ "$bar" -eq 1 ] ||
  [ "${BASH_VERSINFO[0]}" -lt 5 ] || { [ "${BASH_VERSINFO[0]}" -eq 5 ] && [ "${BASH_VERSINFO[1]}" -lt 1 ]; }; then
  use_parallel=1
  parallel=$(command -v parallel) ||
    fail "GNU parallel is not installed (Debian package \"parallel\")" "$EXIT_PROGRAM"
  # The jobs GNU parallel runs take their folders' locks with flock.
  command -v flock > /dev/null || fail "flock is not installed (Debian package \"util-linux\")" "$EXIT_PROGRAM"
fi
for name in scenejob warp tint mosaic mkscene preview region-query; do
  program_find "$name"
  [ -n "$found" ] || fail "cannot find the program \"$name\"" "$EXIT_PROGRAM"
  printf -v "program_${name//-/_}" '%s' "$found"
done

# ---- Inputs

[ -f "$settings" ] && [ -r "$settings" ] || fail "cannot read the settings file \"$settings\"" "$EXIT_INPUT"
# What the layout needs, read in one go: the settings as scenejob reads
# them (one value a line), the processors, then the longitudes of the
# columns (ULLONG + i x SV_IMAGEWIDTH) and the latitudes of the rows (ULLAT
# - j x SV_IMAGEWIDTH) with CORNER_DECIMALS decimals and trailing zeros
# dropped ("-79.625", "40"), each row's rectification record ("nWidth
# nHeight", or nothing) and whether the DEM list serves each corner (1 or
# 0), row by row.  It stops after the processors (exit code 5) unless
# SV_IMAGEWIDTH is above 0.
plan_status=0
plan_text=$("$program_region_query" plan "$settings" "$ul_long" "$ul_lat" "$columns" "$rows" "$CORNER_DECIMALS") ||
  plan_status=$?
mapfile -t plan <<< "$plan_text"
{ [ "$plan_status" -eq 0 ] || [ "$plan_status" -eq 5 ]; } && [ ${#plan[@]} -ge 7 ] ||
  fail "cannot read the settings file \"$settings\"" "$EXIT_INPUT"
dem_list=${plan[1]}
rect_file=${plan[2]}
lower_elevation=${plan[3]}
upper_elevation=${plan[4]}
color_operator=${plan[5]}
processors=${plan[6]}
case $settings in
  */*) palette=${settings%/*}/palette.tga ;;
  *) palette=palette.tga ;;
esac
[ "$plan_status" -eq 0 ] ||
  fail "$KEY_IMAGE_WIDTH in \"$settings\" must be above 0 to lay out the quadrangles" "$EXIT_INPUT"
column_long=("${plan[@]:7:columns}")
row_lat=("${plan[@]:7 + columns:rows}")
row_texture=("${plan[@]:7 + columns + rows:rows}")
served=("${plan[@]:7 + columns + 2 * rows}")
[ -f "$dem_list" ] && [ -r "$dem_list" ] || fail "cannot read the DEM list file \"$dem_list\"" "$EXIT_INPUT"
[ -f "$rect_file" ] && [ -r "$rect_file" ] ||
  fail "cannot read the rectification parameter file \"$rect_file\"" "$EXIT_INPUT"
[ -f "$palette" ] && [ -r "$palette" ] || fail "cannot read the palette \"$palette\"" "$EXIT_INPUT"

# mosaic_check KIND WIDTHS HEIGHTS: refuses a mosaic whose summed column
# widths or row heights are above RASTER_SIDE_MAX, naming the largest
# region (from the north-west corner) that fits.
mosaic_check() {
  local kind=$1 size width=0 height=0 fit_columns=0 fit_rows=0 n=0
  for size in $2; do
    width=$((width + size)) n=$((n + 1))
    [ "$width" -le "$RASTER_SIDE_MAX" ] && fit_columns=$n
  done
  n=0
  for size in $3; do
    height=$((height + size)) n=$((n + 1))
    [ "$height" -le "$RASTER_SIDE_MAX" ] && fit_rows=$n
  done
  [ "$width" -le "$RASTER_SIDE_MAX" ] && [ "$height" -le "$RASTER_SIDE_MAX" ] && return 0
  printf '%s: the %s mosaic would be %d x %d pixels, above %d; the largest region that fits is %d x %d quadrangles\n' \
    "$PROGRAM" "$kind" "$width" "$height" "$RASTER_SIDE_MAX" "$fit_columns" "$fit_rows" >&2
  return 1
}

# The textures' sizes are known before anything runs: the rectification
# record of each row's latitude gives nWidth and nHeight.  A missing record
# is left to that row's quadrangles to report.
texture_widths=""
texture_heights=""
widest=0
for ((j = 0; j < rows; j++)); do
  size=${row_texture[j]:-}
  [ -n "$size" ] || continue
  set -- $size
  [ "$1" -gt "$widest" ] && widest=$1
  texture_heights+=" $2"
done
for ((i = 0; i < columns; i++)); do texture_widths+=" $widest"; done
mosaic_check texture "$texture_widths" "$texture_heights" || exit "$EXIT_TOO_LARGE"

# Only quadrangles the lookups serve are started: each corner needs its DEM
# list record, each row's latitude its rectification record.  Otherwise
# the region is refused with the largest one (from the north-west corner)
# they serve.
unserved=""
served_count=0
best_columns=0
best_rows=0
run_min=$columns
for ((j = 0; j < rows; j++)); do
  run=0
  for ((i = 0; i < columns; i++)); do
    ok=${served[j * columns + i]:-0}
    [ -n "${row_texture[j]:-}" ] || ok=0
    if [ "$ok" = 1 ]; then
      served_count=$((served_count + 1))
      [ "$run" -eq "$i" ] && run=$((i + 1))
    elif [ -z "$unserved" ]; then
      unserved=${column_long[i]}_${row_lat[j]}
    fi
  done
  [ "$run" -lt "$run_min" ] && run_min=$run
  if [ $((run_min * (j + 1))) -gt $((best_columns * best_rows)) ]; then
    best_columns=$run_min
    best_rows=$((j + 1))
  fi
done
if [ -n "$unserved" ]; then
  fail "the DEM list and the rectification file serve $served_count of $((columns * rows)) quadrangles (the first one without its records: $unserved); the largest region they serve from the north-west corner is $best_columns x $best_rows quadrangles" \
    "$EXIT_INPUT"
fi

# ---- The quadrangles

# The quadrangles' folders in the grid's order (the list's lines, numbered
# from 1 in the job log); quadrangle k lies in column k % COLUMNS and row
# k / COLUMNS.
quad_folder=()
new_list=""
for ((j = 0; j < rows; j++)); do
  for ((i = 0; i < columns; i++)); do
    quad_folder+=("${column_long[i]}_${row_lat[j]}")
    new_list+=${column_long[i]}_${row_lat[j]}$'\t'${column_long[i]}$'\t'${row_lat[j]}$'\n'
  done
done
quads=$output_dir/quads
list=$quads/list.txt
joblog=$quads/joblog.txt
mkdir -p "$quads" 2>/dev/null || fail "cannot make the folder \"$quads\"" "$EXIT_OUTPUT"
# One run at a time in OUTPUT_DIR.  The lock's descriptor is closed for
# everything region starts, so a job left running holds only its own
# folder's lock.
{ exec {region_lock}>> "$quads/$LOCK_NAME"; } 2>/dev/null || fail "cannot write into \"$quads\"" "$EXIT_OUTPUT"
# What the jobs need, in one go: the run's lock, taken on region's
# descriptor, which holds it; with --resume-failed, a list of other
# quadrangles refused (an empty one is one an earlier run could not write,
# a full disk: it names no other region); a quadrangle whose folder a job
# still holds (one a stopped run left behind), which its rerun would race,
# refused ("1" or "0" for each folder); then the list and the inputs as
# every quadrangle sees them from its folder: the settings with their DEM
# list and rectification file beside them and the photograph's operator
# (the last line of a key wins), and the palette.  Each file is written
# through a temporary file beside it, so that a failed write leaves it as
# it was.
locks=()
for folder in "${quad_folder[@]}"; do locks+=("$quads/$folder/$LOCK_NAME"); done
printf -v conf_lines '%s ../demlist.txt\n%s ../rectification.txt\n%s %s\n' \
  "$KEY_DEM_LIST" "$KEY_RECT" "$KEY_OPERATOR" "$PHOTO_OPERATOR"
prepare_status=0
held_text=$("$program_region_query" prepare "$region_lock" "$resume" "${locks[@]}" -- "$list" "$settings" \
  "$quads/scenejob.conf" "$conf_lines" "$dem_list" "$quads/demlist.txt" "$rect_file" "$quads/rectification.txt" \
  "$palette" "$quads/palette.tga" <<< "${new_list%$'\n'}" 2>/dev/null) || prepare_status=$?
case $prepare_status in
  0) ;;
  6) fail "another run of region is working in \"$output_dir\"; wait for it to end" "$EXIT_BUSY" ;;
  8) fail "\"$output_dir\" holds another region; --resume-failed resumes only the same quadrangles" "$EXIT_RESUME" ;;
  9)
    mapfile -t held <<< "$held_text"
    busy=()
    for ((k = 0; k < ${#quad_folder[@]}; k++)); do
      [ "${held[k]:-1}" = 0 ] || busy+=("${quad_folder[k]}")
    done
    fail "a job of an earlier run still works in quadrangle ${busy[*]} of \"$quads\"; wait for it to end or stop it" \
      "$EXIT_BUSY" ;;
  7) fail "cannot write \"$list\"" "$EXIT_OUTPUT" ;;
  *) fail "cannot write the inputs into \"$quads\"" "$EXIT_OUTPUT" ;;
esac
quad_inputs=(quads/scenejob.conf quads/demlist.txt quads/rectification.txt quads/palette.tga)

# The threads of each job's programs: this machine's processors shared
# among the quadrangles that run at a time (each machine runs one per
# processor unless --jobs says otherwise).
threads=1
if [ -n "$jobs" ]; then
  threads=$((processors / jobs))
  [ "$threads" -ge 1 ] || threads=1
fi

# One quadrangle: {1} its folder, {2} and {3} its corner.  Its messages
# go to scenejob.log in its folder; it never starts the renderer.  The
# job holds its folder's lock for its whole run, and so does whatever it
# leaves running when it is stopped.
# On another machine scenejob is found along its PATH; a job that parallel
# runs here (":" beside other machines) runs in OUTPUT_DIR itself.
output_abs=$output_dir
[ "$use_parallel" -eq 1 ] && output_abs=$(cd "$output_dir" && pwd)
job_here=""
printf -v scenejob '%q' "$program_scenejob"
if [ "$remote" -eq 1 ]; then
  cd_here=""
  [ "$shared" -eq 1 ] || printf -v cd_here 'cd %q || exit 1; ' "$output_abs"
  printf -v job_here 'case $PARALLEL_SSHLOGIN in :|*/:) %ss=%q ;; *) s=scenejob ;; esac; ' \
    "$cd_here" "$program_scenejob"
  scenejob='"$s"'
fi
job_steps='cd quads && mkdir -p ./{1} && cp palette.tga ./{1}/ && cd ./{1} && '
printf -v job_command '%s%sflock -n -E %d %s env -u SCENEJOBCOMMAND SCENERY_THREADS=%d SCENEJOBCONFPATH=../scenejob.conf '\
'%s {2} {3} > scenejob.log 2>&1' "$job_here" "$job_steps" "$JOB_BUSY" "$LOCK_NAME" "$threads" "$scenejob"

parallel_args=(--colsep '\t' --joblog quads/joblog.txt --arg-file quads/list.txt)
[ -n "$jobs" ] && parallel_args+=(--jobs "$jobs")
[ "$bar" -eq 1 ] && parallel_args+=(--bar)
[ "$resume" -eq 1 ] && parallel_args+=(--resume-failed)
if [ ${#logins[@]} -gt 0 ]; then
  parallel_args+=("${logins[@]}")
  # One ssh connection per machine, which every transfer and job reuses.
  if [ -n "$ssh_command" ]; then
    parallel_args+=(--ssh "$ssh_command")
  else
    parallel_args+=(--controlmaster)
  fi
  if [ "$shared" -eq 1 ] || [ "$remote" -eq 0 ]; then
    # OUTPUT_DIR is at its path on every machine (this one alone for ":").
    parallel_args+=(--workdir "$output_abs")
  else
    # One folder of this run on each machine, to which the inputs are
    # sent once, before its first job; each quadrangle's folder comes back
    # and is removed there, and the inputs at the end.  Its name is of
    # safe characters.
    remote_workdir=.parallel/region-$(hostname | tr -c 'A-Za-z0-9.\n-' _)-$$-$(date +%s)
    parallel_args+=(--workdir "$remote_workdir" --cleanup --return 'quads/{1}')
    for input in "${quad_inputs[@]}"; do parallel_args+=(--basefile "$input"); done
  fi
fi

total=$((columns * rows))
if [ "$resume" -eq 1 ]; then
  echo "Running the quadrangles of $quads that failed or did not run"
else
  echo "Running $total quadrangles in $quads"
fi
# job_log_read: the outcome of each quadrangle by its sequence number, the
# last line of the job log for it (a resumed run adds lines): "exit
# signal", or nothing.
declare -A outcome=()
job_log_read() {
  outcome=()
  local seq exitval signal
  [ -f "$joblog" ] && [ -r "$joblog" ] || return 0
  while IFS=$'\t' read -r seq _ _ _ _ _ exitval signal _; do
    [[ $seq =~ ^[0-9]+$ ]] && outcome[$seq]="$exitval $signal"
  done < "$joblog"
}

# The quadrangles this run has to run, by sequence number.
pending=()
[ "$resume" -eq 1 ] && job_log_read
for ((seq = 1; seq <= total; seq++)); do
  [ "$resume" -eq 1 ] && [ "${outcome[$seq]:-}" = "0 0" ] && continue
  pending+=("$seq")
done

# The jobs region runs itself: process group (the job's first process) to
# sequence number (running, set before the traps), start time in
# microseconds and command.
declare -A started=() commands=()

# job_start SEQ: one quadrangle started in the background, in a process
# group of its own so that a stop reaches all of it.  region-query does in
# one program what the command GNU parallel runs does with mkdir, cp, cd
# and flock, in an environment region sets; the job log records that
# program's command.
job_start() {
  local seq=$1 k=$(($1 - 1)) text
  local -a command=("$program_region_query" job "${quad_folder[k]}" palette.tga "$LOCK_NAME" "$JOB_BUSY"
    scenejob.log "$program_scenejob" "${column_long[k % columns]}" "${row_lat[k / columns]}")
  {
    cd "$quads" || exit 1
    unset SCENEJOBCOMMAND
    SCENERY_THREADS=$threads SCENEJOBCONFPATH=../scenejob.conf exec "${command[@]}"
  } {region_lock}>&- &
  running[$!]=$seq
  started[$!]=${EPOCHREALTIME/[.,]/}
  printf -v text '%q ' "${command[@]}"
  commands[$!]=${text% }
  # A stop that came as the job started has not reached it.
  if [ -n "$stop_signal" ]; then
    group_stop "$!"
    stopped+=("$!")
  fi
}

# joblog_add SEQ START END STATUS COMMAND: the line GNU parallel's job log
# has for a job of this machine (times in microseconds), so that
# --resume-failed reads both alike.
joblog_add() {
  printf '%d\t:\t%d.%03d\t%6d.%03d\t0\t0\t%d\t0\t%s\n' "$1" $(($2 / 1000000)) $(($2 % 1000000 / 1000)) \
    $((($3 - $2) / 1000000)) $((($3 - $2) % 1000000 / 1000)) "$4" "$5" >> "$joblog" ||
    fail "cannot write \"$joblog\"" "$EXIT_OUTPUT"
}

# job_end PID STATUS: a job that ended is logged, after a stop only when
# it ended well.
job_end() {
  if [ -z "$stop_signal" ] || [ "$2" -eq 0 ]; then
    joblog_add "${running[$1]}" "${started[$1]}" "${EPOCHREALTIME/[.,]/}" "$2" "${commands[$1]}"
  fi
  unset "running[$1]" "started[$1]" "commands[$1]"
}

# jobs_lost_end: bash (5.2) does not report to wait -n the jobs that ended
# while a trap ran in it, but keeps their status for a wait on each: the
# jobs that no longer run end here, or else the wait is for one of them.
jobs_lost_end() {
  local pid status ended=0
  for pid in "${!running[@]}"; do
    kill -0 "$pid" 2>/dev/null && continue
    status=0
    wait "$pid" || status=$?
    job_end "$pid" "$status"
    ended=1
  done
  [ "$ended" -eq 0 ] || return 0
  local -a pids=("${!running[@]}")
  status=0
  wait "${pids[0]}" || status=$?
  # A trap that ended this wait leaves the job to the next.
  [ -n "$stop_signal" ] && [ "$status" -gt 128 ] && kill -0 "${pids[0]}" 2>/dev/null && return 0
  job_end "${pids[0]}" "$status"
}

# jobs_run_here SEQ...: the quadrangles run on this machine, --jobs (else
# one per processor) at a time.  A job that ends is logged; after a stop
# the jobs still running are stopped and waited for, and only those that
# ended well before it are logged.
jobs_run_here() {
  local slots=${jobs:-$processors} next=0 pid status
  local -a seqs=("$@")
  if [ "$resume" -eq 0 ] || [ ! -s "$joblog" ]; then
    printf 'Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n' > "$joblog" ||
      fail "cannot write \"$joblog\"" "$EXIT_OUTPUT"
  fi
  while :; do
    while [ -z "$stop_signal" ] && [ ${#running[@]} -lt "$slots" ] && [ "$next" -lt ${#seqs[@]} ]; do
      job_start "${seqs[next]}"
      next=$((next + 1))
    done
    [ ${#running[@]} -gt 0 ] || break
    pid=""
    status=0
    wait -n -p pid "${!running[@]}" 2>/dev/null || status=$?
    if [ -n "${pid:-}" ]; then
      job_end "$pid" "$status"
    elif [ "$status" -eq 127 ]; then
      jobs_lost_end
    fi
    # Else a trap ended the wait; it has stopped the jobs.
  done
  [ -z "$stop_signal" ] || groups_wait "${stopped[@]}"
}

# groups_wait PID...: waits until the process groups PID... have ended: a
# job's first process ends at once on a stop, its programs when they have
# stopped what they started.
groups_wait() {
  local pid
  for pid in "$@"; do
    while kill -0 -- "-$pid" 2>/dev/null; do sleep 0.05; done
  done
}

parallel_status=0
if [ "$use_parallel" -eq 0 ]; then
  [ ${#pending[@]} -eq 0 ] || jobs_run_here "${pending[@]}"
else
  run_child sh -c 'cd "$1" && shift && exec "$@"' region "$output_dir" "$parallel" "${parallel_args[@]}" \
    "$job_command" {region_lock}>&- || parallel_status=$?
  # parallel removes the inputs and the quadrangles' files it returned, not
  # their folders: the run's folder goes on each machine at the end.
  if [ "$remote" -eq 1 ] && [ "$shared" -eq 0 ] && [ -z "$stop_signal" ]; then
    cleanup_args=("${logins[@]}")
    [ -n "$ssh_command" ] && cleanup_args+=(--ssh "$ssh_command")
    run_child "$parallel" --nonall "${cleanup_args[@]}" "rm -rf $remote_workdir" > /dev/null 2>&1 {region_lock}>&- ||
      true
  fi
fi

job_log_read

if [ -n "$stop_signal" ]; then
  unfinished=()
  for ((k = 0; k < total; k++)); do
    [ "${outcome[$((k + 1))]:-}" = "0 0" ] || unfinished+=("${quad_folder[k]}")
  done
  printf '%s: stopped by SIG%s; %d of %d quadrangles did not finish: %s\n' \
    "$PROGRAM" "$stop_signal" "${#unfinished[@]}" "$total" "${unfinished[*]}" >&2
  printf '%s: run again with --resume-failed to finish them and make the mosaic\n' "$PROGRAM" >&2
  stop_end
fi
if [ "$parallel_status" -eq 255 ]; then
  fail "GNU parallel ended with an error of its own (exit code 255)" "$EXIT_PROGRAM"
fi

failed=0
for ((k = 0; k < total; k++)); do
  folder=${quad_folder[k]}
  result=${outcome[$((k + 1))]:-}
  [ "$result" = "0 0" ] && continue
  failed=$((failed + 1))
  if [ -z "$result" ]; then
    printf '%s: quadrangle %s did not run; its folder: %s\n' "$PROGRAM" "$folder" "$quads/$folder" >&2
    continue
  fi
  set -- $result
  if [ "$2" -ne 0 ]; then
    printf '%s: quadrangle %s was stopped by signal %s; its folder: %s\n' "$PROGRAM" "$folder" "$2" "$quads/$folder" >&2
  elif [ "$1" -eq "$JOB_BUSY" ]; then
    printf '%s: quadrangle %s was not run: a job of an earlier run still works in its folder: %s\n' \
      "$PROGRAM" "$folder" "$quads/$folder" >&2
    continue
  else
    printf '%s: quadrangle %s failed (exit code %s); its folder: %s\n' "$PROGRAM" "$folder" "$1" "$quads/$folder" >&2
  fi
  if [ -f "$quads/$folder/scenejob.log" ]; then
    sed 's/^/    /' "$quads/$folder/scenejob.log" >&2
  fi
done
if [ "$failed" -gt 0 ]; then
  printf '%s: %d of %d quadrangles failed; the others are kept. Run again with --resume-failed to rerun only those.\n' \
    "$PROGRAM" "$failed" "$total" >&2
  exit "$EXIT_QUADRANGLES"
fi

# ---- The mosaic

# The elevation mosaic waits in OUTPUT_DIR/quads (which this run's lock
# keeps to it) until the texture is made; an elevation raster that has to
# be resized for it goes into a work folder, made only then.  Absolute
# paths: the last steps run in OUTPUT_DIR.
case $quads in /*) elevation_wait=$quads/elevation.tga ;; *) elevation_wait=$PWD/$quads/elevation.tga ;; esac
work=""
trap mosaic_leftovers_remove EXIT

# work_make: the work folder, made once.
work_make() {
  [ -z "$work" ] || return 0
  work=$(mktemp -d "$output_dir/mosaic.XXXXXX") || fail "cannot make a folder in \"$output_dir\"" "$EXIT_OUTPUT"
  case $work in /*) ;; *) work=$PWD/$work ;; esac
}

# mosaic_stop_check: after a stop, region ends.
mosaic_stop_check() {
  [ -n "$stop_signal" ] || return 0
  printf '%s: stopped by SIG%s while making the mosaic; the quadrangles are complete: run again with --resume-failed to make it\n' \
    "$PROGRAM" "$stop_signal" >&2
  stop_end
}

# mosaic_step COMMAND...: one step of the mosaic, stopped by a signal;
# after a stop, region ends with it.
mosaic_step() {
  local status=0
  run_child "$@" || status=$?
  mosaic_stop_check
  return "$status"
}

# mosaic_inputs PRODUCT IN_PLACE: the quadrangles' rasters of PRODUCT to
# join, in the grid's order, after any resizing: a raster that is not as
# wide as its column's widest or as high as its row's highest is brought to
# that size with warp and eight zeros (in its own folder when IN_PLACE is
# 1, else in the work folder).  Their sizes are those of raster_size.  Sets
# mosaic_files.
mosaic_inputs() {
  local product=$1 in_place=$2 i j k file target size
  local -a files width height col_width row_height
  for ((k = 0; k < ${#quad_folder[@]}; k++)); do files+=("$quads/${quad_folder[k]}/$product"); done
  for ((k = 0; k < ${#files[@]}; k++)); do
    size=${raster_size[${files[k]}]:-}
    [ -n "$size" ] || { printf '%s: cannot read "%s"\n' "$PROGRAM" "${files[k]}" >&2; return 1; }
    set -- $size
    i=$((k % columns)); j=$((k / columns))
    width[k]=$1; height[k]=$2
    [ "$1" -gt "${col_width[i]:-0}" ] && col_width[i]=$1
    [ "$2" -gt "${row_height[j]:-0}" ] && row_height[j]=$2
  done
  mosaic_check "${product%.tga}" "${col_width[*]}" "${row_height[*]}" || return 2
  mosaic_files=()
  for ((k = 0; k < ${#files[@]}; k++)); do
    i=$((k % columns)); j=$((k / columns))
    file=${files[k]}
    if [ "${width[k]}" -ne "${col_width[i]}" ] || [ "${height[k]}" -ne "${row_height[j]}" ]; then
      if [ "$in_place" -eq 1 ]; then
        target=$file
      else
        work_make
        target=$work/${product%.tga}_${i}_$j.tga
      fi
      mosaic_step "$program_warp" "$file" "$target" 0 0 0 0 0 0 0 0 "${col_width[i]}" "${row_height[j]}" \
        > /dev/null || return 1
      # warp ends with 0 without writing when it cannot map the raster.
      [ "$(raster_sizes "$target")" = "${col_width[i]} ${row_height[j]}" ] ||
        { printf '%s: warp could not resize "%s"\n' "$PROGRAM" "$file" >&2; return 1; }
      file=$target
    fi
    mosaic_files+=("$file")
  done
}

# mosaic_fail STATUS KIND: ends region for a mosaic step that failed.
mosaic_fail() {
  [ "$1" -eq 2 ] && exit "$EXIT_TOO_LARGE"
  fail "the $2 mosaic could not be made" "$EXIT_MOSAIC"
}

# mosaic_in_steps: the mosaic made step by step, each with its own
# messages: the sizes of the rasters, those to resize brought to their row's
# height and their column's width, the elevation mosaic, then the texture.
mosaic_in_steps() {
  local status k folder
  local -a rasters sizes
  # The sizes of both products' rasters, read in one go: "width height" (or
  # nothing) by the raster's path.
  for folder in "${quad_folder[@]}"; do rasters+=("$quads/$folder/elevation.tga" "$quads/$folder/texture.tga"); done
  mapfile -t sizes < <(raster_sizes "${rasters[@]}")
  declare -gA raster_size=()
  for ((k = 0; k < ${#rasters[@]}; k++)); do raster_size[${rasters[k]}]=${sizes[k]:-}; done
  # The elevation mosaic, in OUTPUT_DIR/quads until the texture is made.
  status=0
  mosaic_inputs elevation.tga 0 || status=$?
  [ "$status" -eq 0 ] || mosaic_fail "$status" elevation
  mosaic_step "$program_mosaic" "$columns" "$rows" "$elevation_wait" "${mosaic_files[@]}" ||
    mosaic_fail 1 elevation
  # The photographs, resized in their quadrangles' folders (where they are
  # intermediate files), joined in one pass straight into the texture and
  # blended on the way with the elevation mosaic tinted once and stretched to
  # their size, as one job tints and stretches its elevation raster (mosaic
  # does both in memory, as tint and warp with eight zeros do them).
  status=0
  mosaic_inputs texture.tga 1 || status=$?
  [ "$status" -eq 0 ] || mosaic_fail "$status" texture
  mosaic_step "$program_mosaic" --tint "$elevation_wait" --palette "$quads/palette.tga" \
    --lower "$lower_elevation" --upper "$upper_elevation" --operator "$color_operator" "$columns" "$rows" \
    "$output_dir/texture.tga" "${mosaic_files[@]}" || mosaic_fail 1 texture
  mv -f "$elevation_wait" "$output_dir/elevation.tga" ||
    fail "cannot write the mosaic into \"$output_dir\"" "$EXIT_OUTPUT"
}

echo "Joining the mosaic in $output_dir"
# Both mosaics in one run of mosaic, in the common case where every
# quadrangle's rasters are as wide as their column's and as high as their
# row's: it joins the elevation rasters into elevation.tga and the
# photographs into texture.tga, blended on the way with the elevation
# mosaic tinted once and stretched to their size (as one job tints and
# stretches its elevation raster), and writes both only when both are
# complete.  When that run fails, for a raster to resize or any other
# reason, its messages are dropped and mosaic_in_steps makes the mosaic
# step by step, with the messages of its own steps.
joined_inputs=()
for folder in "${quad_folder[@]}"; do joined_inputs+=("$quads/$folder/texture.tga"); done
for folder in "${quad_folder[@]}"; do joined_inputs+=("$quads/$folder/elevation.tga"); done
joined_status=0
run_child "$program_mosaic" --tint-join "$output_dir/elevation.tga" --palette "$quads/palette.tga" \
  --lower "$lower_elevation" --upper "$upper_elevation" --operator "$color_operator" "$columns" "$rows" \
  "$output_dir/texture.tga" "${joined_inputs[@]}" 2> /dev/null || joined_status=$?
mosaic_stop_check
[ "$joined_status" -eq 0 ] || mosaic_in_steps
# scene.scy names the rasters as mkscene is given them: beside it.
cd "$output_dir" || fail "cannot enter \"$output_dir\"" "$EXIT_OUTPUT"
# mkscene and preview read the two rasters side by side; preview has the
# processors to itself but for mkscene's (unless SCENERY_THREADS says).
child_start "$program_mkscene" elevation.tga texture.tga scene.scy > /dev/null
mkscene_pid=$started_child
SCENERY_THREADS=${SCENERY_THREADS:-$processors} child_start "$program_preview" elevation.tga texture.tga preview.png \
  > /dev/null
preview_pid=$started_child
mkscene_status=0
child_wait "$mkscene_pid" || mkscene_status=$?
preview_status=0
child_wait "$preview_pid" || preview_status=$?
mosaic_stop_check
[ "$mkscene_status" -eq 0 ] || fail "mkscene could not write \"$output_dir/scene.scy\"" "$EXIT_MOSAIC"
[ "$preview_status" -eq 0 ] || fail "preview could not write \"$output_dir/preview.png\"" "$EXIT_PREVIEW"
echo "The scenery: $output_dir/scene.scy"
if [ "$render" -eq 1 ]; then
  program_find solvane
  program_solvane=$found
  if [ -z "$program_solvane" ]; then
    printf '%s: the renderer solvane is not installed; scene.scy was not rendered\n' "$PROGRAM" >&2
  else
    mosaic_step "$program_solvane" scene.scy -final ||
      fail "solvane could not render \"$output_dir/scene.scy\"" "$EXIT_RENDER"
    echo "The picture: $output_dir/image000.tga"
  fi
fi
exit "$EXIT_OK"
