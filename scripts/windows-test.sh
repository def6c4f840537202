#!/usr/bin/env bash
# windows-test.sh -- builds the chain for Windows with mingw-w64 and tests it
# under wine, with wine's own cmd.exe as the batch interpreter.
#
#   scripts/windows-test.sh
#
# 1. installs what is missing (mingw-w64, zlib for mingw, the GoogleTest
#    sources, wine) and creates a fresh wine prefix;
# 2. cross-builds every program (gzip, unzip and preview among them) and
#    the tests (build/windows);
# 3. runs the unit tests and the black-box tests of tests/cli under wine
#    (WINDOWS_TEST_CLI=0 leaves the black-box tests out), each test program
#    reported with its passed and failed cases, their temporary folders in
#    "build/windows/Zo\u00eb tmp";
# 4. runs the bundled sample job on Linux (scripts/sample-job.sh, through
#    jobcmd) and the same job on Windows (scenejob.exe, which runs
#    SCENEJOB.BAT through cmd.exe with the cross-built programs), in all
#    three styles, with the DEM also zipped and not packed, and a failing
#    job (no palette) on both; the exit codes and the products must be the
#    same, byte for byte, and the rendered picture (each job ends with the
#    renderer) alike to a pixel in 1,000;
# 5. makes the release zip (cpack -G ZIP), unpacks it into a fresh folder
#    and runs its run-sample.bat with cmd.exe: the products must be those
#    of the Linux run; its text files have CR LF line ends, run-sample.bat
#    and README.txt call scenejob.exe and warn that "scenejob" starts an
#    old SCENEJOB.BAT, and the zip's preview.exe draws the sample's scenery
#    with the pixels of the Linux preview.
#
# The jobs of 4. run in a folder whose name holds a letter beyond ASCII
# and a blank ("Zo\u00eb dir", as a user's profile folder may be); the
# Windows side gets its settings in the code page its programs read them in
# (wine's ANSI code page, 1252), as a Windows user's editor saves them.
#
# JOBS sets the build's parallel jobs (default: every core).  Exits non-zero
# on any failure; the last line counts the checks.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
start_time=$(date +%s)
# wine needs a standard input that is open: with it closed, its own
# connection to the wine server takes descriptor 0 and programs fail to start.
exec < /dev/null

# Seconds since the script started, for the stage headings.
elapsed() { echo "$(($(date +%s) - start_time)) s"; }

"$top/scripts/setup.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  libz-mingw-w64-dev googletest libstb-dev wine wine64

build=$top/build/windows
linux_build=$top/build/release
work="$top/build/windows-jobs/Zoë dir"
jobs=${JOBS:-$(nproc)}
mkdir -p "$build"

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED: $*" >&2; }

# Wine: a prefix of its own, made fresh, no display, no debug output, and no
# offer to install its .NET and HTML engines.  One wine server serves every
# run of the script and is stopped at its end.
export HOME=${HOME:-$build}
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes the Windows code pages from the locale: with C.UTF-8 it has
# those of an English Windows (ANSI 1252, OEM 437), which the test's
# settings files are written in; without a locale (a bare environment) it
# takes others, and the folder "Zoë dir" could not be named.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wine_command=$(command -v wine64 || command -v wine)
# The Windows name of a path; winepath now and then prints nothing while
# the wine server is busy, so it is asked again.
win_path() {
  local name tries
  for tries in 1 2 3 4 5; do
    name=$(winepath -w "$1" 2> /dev/null) && [ -n "$name" ] && { printf '%s\n' "$name"; return 0; }
    sleep 1
  done
  echo "windows-test: winepath cannot name $1" >&2
  return 1
}
echo "== Creating a fresh wine prefix in $WINEPREFIX"
rm -rf "$WINEPREFIX"
wineboot -i > "$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; exit 1; }
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# The tests' temporary folders (each test's TempDir) lie in a folder whose
# name holds a letter beyond ASCII and a blank, as a user's profile may.
test_temp="$build/Zoë tmp"
mkdir -p "$test_temp"
for variable in TEMP TMP; do
  "$wine_command" reg add 'HKCU\Environment' /v "$variable" /t REG_SZ /d "$(win_path "$test_temp")" /f \
    > /dev/null 2>&1
done

echo "== Cross-building for Windows in $build ($(elapsed))"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" > "$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

# Runs one GoogleTest program under wine and counts its cases: the brief
# output names each failed case once.  A program that fails without naming
# a case counts as one failure.  Under load, wine now and then fails to
# start a process (CreateProcess ends with ERROR_INTERNAL_ERROR), so the
# failed cases run once more, alone: they count as passed only when every
# one passes then, and the report names them with the first run's log.
run_test_program() {
  local program=$1 name log cases_passed cases_failed cases_skipped again=""
  name=$(basename "$program" .exe)
  log=$build/tests/$name.log
  local status=0
  (cd "$build/tests" && "$wine_command" "$program" --gtest_brief=1) > "$log" 2>&1 || status=$?
  cases_passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log")
  cases_skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$log")
  cases_failed=$(grep -c '^\[  FAILED  \] ' "$log" || true)
  if [ "$status" -ne 0 ] && [ "$cases_failed" -eq 0 ]; then cases_failed=1; fi
  if [ "$status" -ne 0 ] && [ "$(grep -c '^\[  FAILED  \] ' "$log" || true)" -gt 0 ]; then
    local filter rerun_status=0
    filter=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\).*/\1/p' "$log" | paste -sd: -)
    (cd "$build/tests" && "$wine_command" "$program" --gtest_brief=1 --gtest_filter="$filter") \
      > "$log.again" 2>&1 || rerun_status=$?
    if [ "$rerun_status" -eq 0 ]; then
      echo "  $name: the first run's failures (log below) passed when run again: $filter"
      cat "$log"
      cases_passed=$((${cases_passed:-0} + cases_failed))
      again=", $cases_failed of them passed when run again"
      cases_failed=0
      status=0
    fi
  fi
  passed=$((passed + ${cases_passed:-0}))
  failed=$((failed + cases_failed))
  echo "  $name: ${cases_passed:-0} passed, $cases_failed failed${cases_skipped:+, $cases_skipped skipped}$again"
  if [ "$status" -ne 0 ]; then
    cat "$log"
    echo "FAILED: $name under wine (exit code $status, $cases_failed failed)" >&2
  fi
}

echo "== Unit tests under wine ($(elapsed))"
for program in "$build"/tests/*_test.exe; do
  case $program in *_cli_test.exe) continue ;; esac
  run_test_program "$program"
done
if [ "${WINDOWS_TEST_CLI:-1}" = 1 ]; then
  echo "== Command-line tests under wine ($(elapsed))"
  for program in "$build"/tests/*_cli_test.exe; do run_test_program "$program"; done
fi

# The end-to-end part needs every program of the job on both sides.
missing=()
for program in scenejob relief tint warp blend mkscene grab unpal solvane gzip unzip preview; do
  [ -f "$build/bin/$program.exe" ] || missing+=("$program.exe")
done
[ -f "$top/scripts/sample-job.sh" ] || missing+=("scripts/sample-job.sh")
[ -d "$top/sample" ] || missing+=("sample/")
if [ ${#missing[@]} -ne 0 ]; then
  echo "== End-to-end job NOT RUN: missing ${missing[*]}"
  fail "end-to-end job: missing ${missing[*]}"
else
  echo "== The sample job on Linux (jobcmd) and on Windows (cmd.exe) ($(elapsed))"
  rm -rf "$work"
  mkdir -p "$work"
  windows_bin=$(win_path "$build/bin")

  # The rendered pictures of two runs: the same header, and at most 1
  # pixel in 1,000 more than 2 levels apart (the C libraries' sine and
  # cosine may differ in their last bit).  Prints the pixels that differ.
  pictures_close() {
    python3 - "$1" "$2" <<'PYTHON'
import sys
a = open(sys.argv[1], "rb").read()
b = open(sys.argv[2], "rb").read()
if len(a) != len(b) or a[:18] != b[:18]:
    print("sizes differ")
    sys.exit(1)
pixels = (len(a) - 18) // 3
far = sum(1 for i in range(18, len(a), 3) if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 2)
print(f"{far} of {pixels} pixels more than 2 levels apart")
sys.exit(0 if far * 1000 <= pixels else 1)
PYTHON
  }

  # Runs scenejob.exe in a fresh folder with the settings of a Linux run,
  # the renderer as its last step; prints its exit code.
  windows_job() {
    local folder=$1 settings=$2 palette=$3 status=0
    mkdir -p "$folder"
    [ -z "$palette" ] || cp "$palette" "$folder/palette.tga"
    iconv -f UTF-8 -t CP1252 "$settings" > "$folder.conf"
    (cd "$folder" &&
      env -u COMSPEC SCENEJOBCOMMAND=final SCENEJOBCONFPATH="$(win_path "$folder.conf")" \
        WINEPATH="$windows_bin" "$wine_command" "$build/bin/scenejob.exe" -84.25 36.625) \
      > "$folder.log" 2>&1 || status=$?
    echo "$status"
  }

  # The exit codes and every product of two runs of the same job.
  compare_runs() {
    local what=$1 linux_dir=$2 linux_status=$3 windows_dir=$4 windows_status=$5 expected=$6
    local product ok=1
    if [ "$linux_status" != "$expected" ] || [ "$windows_status" != "$expected" ]; then
      fail "$what: exit codes Linux $linux_status, Windows $windows_status, expected $expected"
      ok=0
    fi
    for product in elevation.tga texture.tga scene.scy image000.tga; do
      if [ "$product" = image000.tga ] && [ -f "$linux_dir/$product" ] && [ -f "$windows_dir/$product" ]; then
        local close
        if close=$(pictures_close "$linux_dir/$product" "$windows_dir/$product"); then
          echo "  $what: $product alike ($close)"
        else
          fail "$what: $product differs between Linux and Windows ($close)"
          ok=0
        fi
      elif [ -f "$linux_dir/$product" ] && [ -f "$windows_dir/$product" ]; then
        if cmp -s "$linux_dir/$product" "$windows_dir/$product"; then
          echo "  $what: $product identical ($(stat -c %s "$linux_dir/$product") bytes)"
        else
          fail "$what: $product differs between Linux and Windows"
          ok=0
        fi
      elif [ -f "$linux_dir/$product" ] || [ -f "$windows_dir/$product" ]; then
        fail "$what: $product made on one side only"
        ok=0
      elif [ "$expected" = 0 ]; then
        fail "$what: $product missing"
        ok=0
      else
        echo "  $what: $product made by neither"
      fi
    done
    # The same files are left behind: the intermediate ones deleted alike.
    # The settings, the DEM list, the preview and the PNG picture of
    # sample-job.sh lie in the Linux folder only.
    local linux_files windows_files
    linux_files=$(cd "$linux_dir" && ls | grep -vx -e scenejob.conf -e demlist.txt -e preview.png -e image000.png | tr '[:upper:]' '[:lower:]' | sort || true)
    windows_files=$(cd "$windows_dir" && ls | tr '[:upper:]' '[:lower:]' | sort || true)
    if [ "$linux_files" != "$windows_files" ]; then
      fail "$what: files left differ: Linux: $(echo $linux_files); Windows: $(echo $windows_files)"
      ok=0
    fi
    if [ "$ok" = 1 ]; then pass; else
      echo "  Linux log: $linux_dir.log; Windows log: $windows_dir.log" >&2
    fi
  }

  for style in 0 1 2; do
    linux_dir=$work/linux-$style
    linux_status=0
    BUILD_DIR=$linux_build OUTPUT_DIR=$linux_dir "$top/scripts/sample-job.sh" "$style" \
      > "$linux_dir.log" 2>&1 || linux_status=$?
    windows_status=$(windows_job "$work/windows-$style" "$linux_dir/scenejob.conf" "$top/sample/palette.tga")
    compare_runs "style $style" "$linux_dir" "$linux_status" "$work/windows-$style" "$windows_status" 0
  done

  # The release zip (cpack -G ZIP) unpacked into a fresh folder: its
  # run-sample.bat runs the job through cmd.exe into a new folder (its name
  # holding a blank), with nothing of the build tree on the path; the
  # products must be those of the Linux run in the normal style.
  echo "== The release zip's run-sample.bat ($(elapsed))"
  (cd "$build" && rm -f ./*.zip && cpack -G ZIP > cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
  # The zip's own folder keeps to ASCII: run-sample.bat's settings are
  # written by cmd's echo, in another code page than its programs read.
  zip_dir=$top/build/windows-jobs/zip
  rm -rf "$zip_dir"
  mkdir -p "$zip_dir/unpacked" "$zip_dir/run"
  unzip -q "$build"/*.zip -d "$zip_dir/unpacked"
  batch=$(ls "$zip_dir"/unpacked/*/run-sample.bat)
  zip_status=0
  (cd "$zip_dir/run" && env -u COMSPEC -u SCENEJOBCOMMAND -u SCENEJOBCONFPATH -u WINEPATH \
    "$wine_command" cmd.exe /c "$(win_path "$batch")" "sample output") > "$zip_dir/run.log" 2>&1 ||
    zip_status=$?
  zip_ok=1
  if [ "$zip_status" != 0 ]; then
    fail "zip: run-sample.bat ended with $zip_status (see $zip_dir/run.log)"
    zip_ok=0
  fi
  for product in elevation.tga texture.tga scene.scy; do
    if cmp -s "$work/linux-1/$product" "$zip_dir/run/sample output/$product"; then
      echo "  zip: $product identical ($(stat -c %s "$work/linux-1/$product") bytes)"
    else
      fail "zip: $product differs from the Linux run's, or is missing"
      zip_ok=0
    fi
  done
  [ "$zip_ok" = 0 ] || pass

  # The zip's text files: CR LF line ends, every line.
  zip_top=$(dirname "$batch")
  for text in README.txt NOTICE.txt LICENSE.txt run-sample.bat sample/README.md sample/NOTICE \
    sample/scenejob.conf.in sample/rectification.txt; do
    if [ -f "$zip_top/$text" ] && ! grep -qv $'\r$' "$zip_top/$text"; then
      pass
    else
      fail "zip: $text missing, or a line of it without CR LF"
    fi
  done
  # The one-line warning, and scenejob called as scenejob.exe.
  warning='Warning: always type scenejob.exe, with ".exe": "scenejob" typed in a job folder starts that folder'"'"'s old SCENEJOB.BAT instead.'
  for text in README.txt run-sample.bat; do
    if grep -qF "$warning" "$zip_top/$text" && grep -q 'scenejob\.exe" -84\.25 36\.625\|scenejob\.exe -84\.25 36\.625' "$zip_top/$text"; then
      pass
    else
      fail "zip: $text lacks the SCENEJOB.BAT warning or the call of scenejob.exe"
    fi
  done
  # preview.exe on the sample's products: the pixels of the Linux preview
  # (the compressed bytes may differ: the number of bands follows the threads).
  preview_status=0
  (cd "$zip_dir/run/sample output" && "$wine_command" "$zip_top/bin/preview.exe" elevation.tga texture.tga preview.png) \
    > "$zip_dir/preview.log" 2>&1 || preview_status=$?
  if [ "$preview_status" = 0 ] && python3 - "$work/linux-1/preview.png" "$zip_dir/run/sample output/preview.png" <<'PYTHON'
import struct, sys, zlib

def pixels(path):
    """Width, height and the unfiltered RGB rows of an 8-bit RGB PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1: row[i] = (row[i] + a) & 255
            elif kind == 2: row[i] = (row[i] + b) & 255
            elif kind == 3: row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, rows

sys.exit(0 if pixels(sys.argv[1]) == pixels(sys.argv[2]) else 1)
PYTHON
  then
    echo "  zip: preview.exe draws the pixels of the Linux preview"
    pass
  else
    fail "zip: preview.exe ended with $preview_status (see $zip_dir/preview.log), or its pixels differ from Linux's"
  fi

  # Runs scenejob on Linux in a fresh folder, as sample-job.sh does; prints
  # its exit code.
  linux_job() {
    local folder=$1 settings=$2 palette=$3 status=0
    mkdir -p "$folder"
    [ -z "$palette" ] || cp "$palette" "$folder/palette.tga"
    (cd "$folder" &&
      env -u COMSPEC SCENEJOBCOMMAND=final SCENEJOBCONFPATH="$settings" \
        PATH="$linux_build/bin:$PATH" "$linux_build/bin/scenejob" -84.25 36.625) \
      > "$folder.log" 2>&1 || status=$?
    echo "$status"
  }

  # The same job with the DEM packed by zip (unzip -p into "elevation") and
  # not packed at all (fetched straight into "elevation."): the settings of
  # the normal style with a DEM list of their own.
  variants=$work/dem-variants
  mkdir -p "$variants"
  gzip -dc "$top/sample/jacksboro.dem.gz" > "$variants/jacksboro.dem"
  python3 - "$variants/jacksboro.dem" "$variants/jacksboro.zip" <<'PYTHON'
import sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.write(sys.argv[1], "jacksboro.dem")
PYTHON
  for variant in zip dem; do
    url=$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())' \
      "$variants/jacksboro.$variant")
    printf 'NAME\tSTATE\tULLONG\tULLAT\tSCALE\tURL\nJACKSBORO\tTN\t-84.25\t36.625\t24000\t%s\n' \
      "$url" > "$variants/demlist-$variant.txt"
    sed "s|^SV_DEMLISTFILE .*|SV_DEMLISTFILE $variants/demlist-$variant.txt|" \
      "$work/linux-1/scenejob.conf" > "$variants/scenejob-$variant.conf"
    linux_status=$(linux_job "$work/linux-$variant" "$variants/scenejob-$variant.conf" "$top/sample/palette.tga")
    windows_status=$(windows_job "$work/windows-$variant" "$variants/scenejob-$variant.conf" \
      "$top/sample/palette.tga")
    compare_runs "DEM as .$variant" "$work/linux-$variant" "$linux_status" "$work/windows-$variant" \
      "$windows_status" 0
  done

  # A job that fails at tint: no palette in the job's folder.  Both
  # interpreters reach ":error", so scenejob ends with 1.
  linux_status=$(linux_job "$work/linux-failing" "$work/linux-1/scenejob.conf" "")
  windows_status=$(windows_job "$work/windows-failing" "$work/linux-1/scenejob.conf" "")
  compare_runs "failing job" "$work/linux-failing" "$linux_status" "$work/windows-failing" "$windows_status" 1

  # Hostile settings values, each run for real by both interpreters: the
  # colour operator is refused (8) before anything runs, so no command of
  # its own runs and nothing is redirected; a DEM list path holding "%"
  # reaches the commented job's echo line as it is, with no variable
  # expanded; a URL ending in a backslash is refused (5).  (A DEM list path
  # with a double quote cannot name a file on Windows; the Linux tests
  # cover it.)
  hostile=$work/hostile
  mkdir -p "$hostile"
  export SECRET=leaked
  cp "$work/linux-1/demlist.txt" "$hostile/demlist%PATH%.txt"
  hostile_cases=(
    'operator-joining|8|SV_COLOROPERATOR * 0 0 & echo INJECTED> pwn.txt & rem'
    'operator-redirecting|8|SV_COLOROPERATOR * 0 0 > pwn.txt'
    'operator-variable|8|SV_COLOROPERATOR * %SECRET% 0'
    'texture-url-backslash|5|IMG_URLFORMAT file:///no/such/photo/%f/%f\\'
    "dem-list-percent|0|SV_VERBOSELEVEL 2\nSV_DEMLISTFILE $hostile/demlist%PATH%.txt"
  )
  for entry in "${hostile_cases[@]}"; do
    name=${entry%%|*}
    rest=${entry#*|}
    expected=${rest%%|*}
    { cat "$work/linux-1/scenejob.conf"; printf '%b\n' "${rest#*|}"; } > "$hostile/$name.conf"
    linux_status=$(linux_job "$hostile/linux-$name" "$hostile/$name.conf" "$top/sample/palette.tga")
    windows_status=$(windows_job "$hostile/windows-$name" "$hostile/$name.conf" \
      "$top/sample/palette.tga")
    ok=1
    if [ "$linux_status" != "$expected" ] || [ "$windows_status" != "$expected" ]; then
      fail "hostile $name: exit codes Linux $linux_status, Windows $windows_status, expected $expected"
      ok=0
    fi
    for side in linux windows; do
      if [ -e "$hostile/$side-$name/pwn.txt" ] || grep -aq leaked "$hostile/$side-$name.log"; then
        fail "hostile $name: the value changed what the $side job ran"
        ok=0
      fi
      if [ "$expected" != 0 ] && [ -e "$hostile/$side-$name/texture.gif" ]; then
        fail "hostile $name: the refused $side job ran"
        ok=0
      fi
      if [ "$name" = dem-list-percent ] &&
        ! grep -aF 'from the server specified in' "$hostile/$side-$name.log" | grep -aqF 'demlist%PATH%.txt".'; then
        fail "hostile $name: the $side job did not echo the DEM list path as it is"
        ok=0
      fi
    done
    if [ "$ok" = 1 ]; then
      echo "  hostile $name: both $expected"
      pass
    else
      echo "  Linux log: $hostile/linux-$name.log; Windows log: $hostile/windows-$name.log" >&2
    fi
  done
  unset SECRET
fi

# The chain's own interpreter against the real one: each batch file runs
# through "cmd.exe /c" under wine and through "jobcmd /c" on Linux, and both
# must end with the same exit code (its low byte, as Linux sees it).  argdump
# (tests/support) ends with the code it is given.
interpreter_cases=(
  'ExitCodeOfLastProgram|argdump 3'
  'ErrorLabelKeepsFailingCode|@argdump 2\n@if errorlevel 1 goto error\ngoto end\n:error\n@echo.\n@echo failed\n:end'
  'GotoEndKeepsLastCode|argdump 0\n@if errorlevel 1 goto error\ngoto end\n:error\n@echo failed\n:end'
  'EchoKeepsErrorLevel|argdump 4\necho some text\necho.'
  'DelSetsZero|argdump 4 > nul\ndel missing.txt'
  'IfErrorlevelIsAtLeast|argdump 5\nif errorlevel 5 goto five\nargdump 1\n:five'
  'IfErrorlevelBelowFallsThrough|argdump 5\nif errorlevel 6 goto six\nargdump 7\n:six'
  'CodeAboveByte|argdump 300'
  'UnknownProgram|no-such-program-here 1'
)
if [ ${#missing[@]} -ne 0 ] || [ ! -f "$build/tests/argdump.exe" ]; then
  echo "== Interpreter comparison NOT RUN: the end-to-end programs or argdump.exe are missing"
  fail "interpreter comparison not run"
else
  echo "== jobcmd against cmd.exe ($(elapsed))"
  cmake --build "$linux_build" -j "$jobs" --target jobcmd argdump > "$work/interpreter-build.log" 2>&1 ||
    { cat "$work/interpreter-build.log"; exit 1; }
  windows_path="$(win_path "$build/tests");$(win_path "$build/bin")"
  for entry in "${interpreter_cases[@]}"; do
    name=${entry%%|*}
    folder=$work/interpreter/$name
    mkdir -p "$folder/linux" "$folder/windows"
    printf '%b\n' "${entry#*|}" | sed 's/$/\r/' > "$folder/linux/job.bat"
    cp "$folder/linux/job.bat" "$folder/windows/job.bat"
    linux_status=0
    (cd "$folder/linux" && PATH="$linux_build/tests:$linux_build/bin:$PATH" \
      "$linux_build/bin/jobcmd" /c job.bat) > "$folder/linux.log" 2>&1 || linux_status=$?
    windows_status=0
    (cd "$folder/windows" && WINEPATH="$windows_path" "$wine_command" cmd.exe /c job.bat) \
      > "$folder/windows.log" 2>&1 || windows_status=$?
    if [ "$linux_status" = "$windows_status" ]; then
      echo "  $name: both $linux_status"
      pass
    else
      fail "interpreter $name: jobcmd ended with $linux_status, cmd.exe with $windows_status ($folder)"
    fi
  done
fi

echo "== Windows test took $(elapsed)"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
