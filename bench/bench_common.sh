# bench_common.sh -- what the benchmark scripts share; sourced, not run.
#
#   bench_build_dir PROGRAM [DIR]   the build folder: DIR when given, else
#                                   build/release when it holds PROGRAM, else build
#   bench_scratch NAME              a fresh folder for the benchmark's files in
#                                   BENCH_TMP (default /dev/shm when writable, so
#                                   disk writeback does not blur the figures)
#   bench_programs_check BUILD_DIR PROGRAM...
#                                   fails, naming the command that builds them,
#                                   unless every PROGRAM is built in BUILD_DIR
#                                   (bin/ for the chain, bench/ for bench_*)
#   median_of_each FUNCTION...      "wall cpu" of each FUNCTION, the median wall
#                                   time of $runs rounds (at least 5) and the cpu
#                                   time of that run; every round runs each
#                                   FUNCTION once, in turn (A B A B ...), after
#                                   FUNCTION_before when there is one (untimed:
#                                   the removal of an earlier run's files)
#   bench_envi_header SIZE          the ENVI header, on standard output, of a raw
#                                   SIZE x SIZE grid of little-endian 16-bit
#                                   integers (bench_tint_input's elevation.raw),
#                                   which GDAL reads directly
#   bench_envi_tga_header WIDTH HEIGHT
#                                   the ENVI header of a chain TGA file read in
#                                   place: 3 byte bands interleaved by pixel
#                                   after the 18 header bytes, rows from the
#                                   bottom, as GDAL's raw reader takes them
#   bench_imagemagick_policy        writes policy.xml into the current folder and
#                                   points ImageMagick at it: its system policy
#                                   caps a picture at 128 megapixels and its
#                                   pixel cache at 1 GiB of disk; this one lets
#                                   10000 x 10000 stay in memory
#   peak_kb COMMAND...              peak resident memory of one run, in KiB
#   bench_header, bench_row NAME WALL CPU PEAK FLOOR
#                                   the lines of a table of figures

bench_build_dir() {
  local program=$1 top
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if [ $# -ge 2 ]; then
    (cd "$2" && pwd)
  elif [ -x "$top/build/release/bin/$program" ]; then
    echo "$top/build/release"
  else
    echo "$top/build"
  fi
}

bench_programs_check() {
  local build=$1 program missing=() top
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  shift
  for program in "$@"; do
    [ -x "$build/bin/$program" ] || [ -x "$build/bench/$program" ] || missing+=("$program")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "${missing[*]} not built in $build; build with" >&2
  echo "  cmake -S $top -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build --target $*" >&2
  return 1
}

bench_scratch() {
  if [ -z "${BENCH_TMP:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then BENCH_TMP=/dev/shm; fi
  mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/$1.XXXXXX"
}

# "wall cpu" of one run; cpu is user plus system time, which shows the
# program's own work when other processes share the machine.
time_once() {
  local wall user sys
  read -r wall user sys < <({ TIMEFORMAT='%R %U %S'; time "$@" > /dev/null 2> run.err; } 2>&1)
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')"
}

median_of_each() {
  local count=$runs i round wall cpu
  [ "$count" -ge 5 ] || count=5
  local -a samples
  for round in $(seq "$count"); do
    for i in $(seq 0 $(($# - 1))); do
      if declare -F "${*:$((i + 1)):1}_before" > /dev/null; then "${*:$((i + 1)):1}_before"; fi
      read -r wall cpu <<< "$(time_once "${@:$((i + 1)):1}")"
      samples[$i]+="$wall $cpu"$'\n'
    done
  done
  for i in $(seq 0 $(($# - 1))); do
    # The run of median wall time, with its own cpu time.
    printf '%s' "${samples[$i]}" | sort -n -k1,1 | awk -v n="$count" 'NR == int((n + 1) / 2) { printf "%s %s ", $1, $2 }'
  done
  echo
}

bench_envi_header() {
  printf '%s\n' ENVI "samples = $1" "lines = $1" "bands = 1" "header offset = 0" \
    "file type = ENVI Standard" "data type = 2" "interleave = bsq" "byte order = 0"
}

bench_envi_tga_header() {
  printf '%s\n' ENVI "samples = $1" "lines = $2" "bands = 3" "header offset = 18" \
    "file type = ENVI Standard" "data type = 1" "interleave = bip" "byte order = 0"
}

bench_imagemagick_policy() {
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
  export MAGICK_CONFIGURE_PATH=$PWD
}

# peak_kb COMMAND...: the peak resident memory of one run, in KiB (the
# mapped pages of a file the program reads count too).
peak_kb() {
  /usr/bin/time -f %M -o peak.txt "$@" > /dev/null 2>&1 || true
  tail -n 1 peak.txt
}

# The figures of one line of a benchmark table: name, wall and cpu seconds,
# peak KiB, and the wall time as a multiple of the floor's.
bench_row() {
  awk -v name="$1" -v wall="$2" -v cpu="$3" -v peak="$4" -v floor="$5" 'BEGIN {
    printf "  %-52s %8.3f %8.3f %10d  %6.2f x floor\n", name, wall, cpu, peak, wall / floor
  }'
}
bench_header() {
  printf "  %-52s %8s %8s %10s  %s\n" "run" "wall s" "cpu s" "peak KiB" "wall compared"
}
