#!/usr/bin/env bash
# package-test.sh [PACKAGE.deb] -- tests the Debian package (default: the
# one in dist/ that scripts/package.sh made):
#
# 1. lintian at every level down to pedantic: no tag (the false alarms are
#    overridden, with their reasons, in cmake/lintian-overrides);
# 2. installs it with dpkg into a scratch root (dpkg --root, an admin folder
#    of its own; the dependencies are the host's);
# 3. checks its dependencies (the libraries, no gzip or unzip: the job's are
#    the chain's own), the hardening and stripping of its programs, the layout (every program in the private folder, a
#    command link on /usr/bin for each but the stand-ins, a manual page for
#    each command that renders without warnings), the documents and the
#    sample;
# 4. the name check: no file the package installs is a file of another
#    Debian package, by the package index (apt-file, its index updated
#    first).  Where the index cannot be had (no network), the check fails,
#    unless PACKAGE_TEST_OFFLINE=1 turns it into a reported skip;
# 5. runs the installed scenery-sample in the scratch root with a PATH that
#    holds the basic tools only (no gzip, no unzip, nothing of the build
#    tree), and compares its three products with those of a run from the
#    build tree (scripts/sample-job.sh).
#
# Exits non-zero on any failure; the last line counts the checks.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
deb=${1:-$(ls -t "$top"/dist/*.deb 2>/dev/null | head -1)}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "usage: scripts/package-test.sh [PACKAGE.deb] (no package in dist/: run scripts/package.sh)" >&2
  exit 2
fi
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
"$top/scripts/setup.sh" man-db lintian apt-file file binutils

work=$top/build/package-test
root=$work/root
rm -rf "$work"
mkdir -p "$work"
package=$(dpkg-deb -f "$deb" Package)
private=/usr/lib/$package/bin
stand_ins=(jobcmd grab unpal gzip unzip)

passed=0
failed=0
check() {
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what" >&2; fi
}

echo "== lintian -L '>=pedantic' $(basename "$deb")"
lintian_log=$work/lintian.log
lintian -L '>=pedantic' --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' > "$lintian_log" || true
cat "$lintian_log"
check "lintian reports no tag (see $lintian_log)" bash -c "! grep -qE '^[EWIPX]: ' '$lintian_log'"

echo "== Installing into $root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root -i "$deb" > "$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; exit 1; }
check "dpkg lists the package as installed" \
  bash -c "dpkg --root='$root' -s '$package' 2>/dev/null | grep -qx 'Status: install ok installed'"

echo "== Installed files"
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
for dependency in libcurl libgif libdeflate libpng libc6; do
  check "dependency on $dependency" grep -q "\b$dependency" <<< "$depends"
done
for dependency in gzip unzip; do
  check "no dependency on $dependency: the job's is the chain's own" \
    bash -c "! grep -qE '(^|, )$dependency( |,|$)' <<< '$depends'"
done
doc=$root/usr/share/doc/$package
for file in README.md.gz copyright changelog.gz; do
  check "$doc/$file installed" test -f "$doc/$file"
done
check "the copyright file is machine-readable" grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "the sample installed" test -f "$root/usr/share/$package/sample/scenejob.conf.in"
for program in scenejob relief tint warp blend mkscene stitch preview region scenery-sample "${stand_ins[@]}"; do
  check "$program in $private" test -x "$root$private/$program"
done
for program in "${stand_ins[@]}"; do
  check "no command for the stand-in $program" test ! -e "$root/usr/bin/$program"
done
# Built with Debian's hardening flags and stripped: every program of the
# private folder has RELRO and bind-now, calls the fortified functions and
# has no symbol table.
for program in "$root$private"/*; do
  file -b "$program" | grep -q '^ELF' || continue
  name=$(basename "$program")
  check "$name: RELRO" bash -c "readelf -lW '$program' | grep -q GNU_RELRO"
  check "$name: bind-now" bash -c "readelf -dW '$program' | grep -q 'BIND_NOW\|FLAGS_1.*NOW'"
  check "$name: fortified functions" bash -c "nm -D '$program' | grep -q '_chk@'"
  check "$name: stripped" bash -c "! readelf -SW '$program' | grep -q '\.symtab\|\.comment'"
done
commands=("$root"/usr/bin/*)
echo "  ${#commands[@]} commands: $(cd "$root/usr/bin" && echo *)"
for command in "${commands[@]}"; do
  name=$(basename "$command")
  target=$(readlink -f "$command")
  check "$name is a link into $private" test "$(dirname "$target")" = "$root$private"
  page=$root/usr/share/man/man1/$name.1.gz
  check "manual page of $name" test -f "$page"
  if [ -f "$page" ]; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null || true)
    check "manual page of $name renders without warnings: $warnings" test -z "$warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
      check "manual page of $name has $section" grep -qx "$section" <<< "$text"
    done
    check "manual page of $name is dated" grep -qE '^scenery-chain [0-9.]+ +[0-9]{4}-[0-9]{2}-[0-9]{2} ' <<< "$text"
  fi
done
for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  check "manual page $name names a command" test -e "$root/usr/bin/$name"
done
check "scenery-chain(7) describes the layout" test -f "$root/usr/share/man/man7/scenery-chain.7.gz"

echo "== Names against the package index"
# Every file the package installs, as a path; the index is asked once for
# all of them, and any match in another package is a clash.
mapfile -t paths < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\.||')
pattern="^($(printf '%s\n' "${paths[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|'))\$"
index_status=0
apt-file update > "$work/apt-file.log" 2>&1 || index_status=$?
clashes=""
if [ "$index_status" = 0 ]; then
  clashes=$(apt-file search -x "$pattern" 2>> "$work/apt-file.log" | grep -v "^$package: " || true)
  # The commands also against the other command folders: /usr/games/tint
  # hides /usr/bin/tint as well as a file of that name would.
  for command in "${commands[@]}"; do
    name=$(basename "$command")
    clashes+=$(apt-file search -x "^/(usr/)?(local/)?(s?bin|games)/$name\$" 2>> "$work/apt-file.log" |
      grep -v "^$package: " || true)
  done
  echo "  ${#paths[@]} files checked against the index"
  check "no file of another package: $clashes" test -z "$clashes"
elif [ "${PACKAGE_TEST_OFFLINE:-0}" = 1 ]; then
  echo "  SKIPPED: the package index cannot be had (apt-file update ended with $index_status;" \
    "see $work/apt-file.log), and PACKAGE_TEST_OFFLINE=1"
else
  check "the package index for the name check (apt-file update ended with $index_status, see" \
    "$work/apt-file.log; PACKAGE_TEST_OFFLINE=1 skips the check)" false
fi

echo "== The installed scenery-sample"
# The basic tools the script and the job use, and nothing else: the job
# must run the chain's own gzip and unzip.
tools=$work/tools
mkdir -p "$tools"
for tool in bash sh env readlink dirname cp ls mkdir cat rm grep; do
  ln -s "$(command -v "$tool")" "$tools/$tool"
done
installed_status=0
(cd "$work" && env -i HOME="$work" PATH="$tools" "$root/usr/bin/scenery-sample" installed) \
  > "$work/installed.log" 2>&1 || installed_status=$?
check "installed scenery-sample ends with 0 (was $installed_status, see $work/installed.log)" \
  test "$installed_status" = 0
check "the preview drawn" test -s "$work/installed/preview.png"

echo "== The sample job from the build tree"
tree_status=0
OUTPUT_DIR="$work/build-tree" "$top/scripts/sample-job.sh" > "$work/build-tree.log" 2>&1 || tree_status=$?
check "build tree's job ends with 0 (was $tree_status, see $work/build-tree.log)" test "$tree_status" = 0

for product in elevation.tga texture.tga scene.scy; do
  if cmp -s "$work/installed/$product" "$work/build-tree/$product"; then
    echo "  $product identical ($(stat -c %s "$work/installed/$product") bytes)"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $product differs between the installed and the build tree's run (or is missing)" >&2
  fi
done

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
