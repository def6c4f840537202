#!/usr/bin/env bash
# package-test.sh [PACKAGE.deb] -- tests the Debian package (default: the
# one in dist/ that scripts/package.sh made): unpacks it into a fresh root
# (dpkg-deb -x), checks its dependencies, that every program in /usr/bin
# has its manual page and that the README, the notice, the changelog and
# the sample are in place, then runs the sample job from the installed files alone (the
# root's programs and sample, no build tree on PATH) and compares its three
# products with those of a run from the build tree (scripts/sample-job.sh).
# Exits non-zero on any failure; the last line counts the checks.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
deb=${1:-$(ls -t "$top"/dist/*.deb 2>/dev/null | head -1)}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "usage: scripts/package-test.sh [PACKAGE.deb] (no package in dist/: run scripts/package.sh)" >&2
  exit 2
fi
"$top/scripts/setup.sh" man-db

work=$top/build/package-test
root=$work/root
rm -rf "$work"
mkdir -p "$work"
dpkg-deb -x "$deb" "$root"
package=$(dpkg-deb -f "$deb" Package)

passed=0
failed=0
check() {
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what" >&2; fi
}

echo "== Installed files of $(basename "$deb")"
# The outside programs of the batch job, and the libraries dpkg-shlibdeps found.
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
for dependency in gzip unzip libcurl libgif libc6; do
  check "dependency on $dependency" grep -q "\b$dependency" <<< "$depends"
done
doc=$root/usr/share/doc/$package
for file in README.md copyright changelog.gz; do
  check "$doc/$file installed" test -f "$doc/$file"
done
check "the sample installed" test -f "$root/usr/share/$package/sample/scenejob.conf.in"
programs=("$root"/usr/bin/*)
echo "  ${#programs[@]} programs: $(cd "$root/usr/bin" && echo *)"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  page=$root/usr/share/man/man1/$name.1.gz
  check "manual page of $name" test -f "$page"
  if [ -f "$page" ]; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null || true)
    check "manual page of $name renders without warnings: $warnings" test -z "$warnings"
  fi
done

for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  check "manual page $name names a program" test -f "$root/usr/bin/$name"
done

echo "== The sample job from the installed files"
installed_status=0
env PATH=/usr/local/bin:/usr/bin:/bin PROGRAM_DIR="$root/usr/bin" SAMPLE_DIR="$root/usr/share/$package/sample" \
  OUTPUT_DIR="$work/installed" "$top/scripts/sample-job.sh" > "$work/installed.log" 2>&1 || installed_status=$?
check "installed job ends with 0 (was $installed_status, see $work/installed.log)" test "$installed_status" = 0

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
