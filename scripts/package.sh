#!/usr/bin/env bash
# package.sh [OUTPUT_DIR] -- builds the chain's two release packages into
# OUTPUT_DIR (default dist/):
#
# - the Debian package (cpack -G DEB in build/package, a Release build with
#   Debian's hardening flags from dpkg-buildflags, stripped as Debian
#   strips; scripts/package-test.sh runs lintian on it);
# - the Windows zip (cpack -G ZIP in the mingw-w64 cross build,
#   build/windows): the programs, the README and the notice as text, the
#   sample and run-sample.bat.
#
# Installs what is missing first; JOBS sets the build's parallel jobs
# (default: every core).  scripts/package-test.sh tests the Debian
# package, scripts/windows-test.sh the zip.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
output=${1:-$top/dist}
"$top/scripts/setup.sh" dpkg-dev file g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  libz-mingw-w64-dev googletest libstb-dev

jobs=${JOBS:-$(nproc)}
linux_build=$top/build/package
windows_build=$top/build/windows
mkdir -p "$linux_build" "$windows_build" "$output"

echo "== Debian package (build/package)"
# Debian's flags: fortify, stack protector, RELRO and bind-now among them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Stripped as Debian strips (CPack calls CMAKE_STRIP with the file's name
# alone): the symbols, the compiler's .comment and .note sections.
strip_command=$linux_build/strip-as-debian
printf '#!/bin/sh\nexec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"\n' \
  > "$strip_command"
chmod +x "$strip_command"
cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DCHAIN_TESTS=OFF -DCMAKE_STRIP="$strip_command" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  > "$linux_build/configure.log" 2>&1 ||
  { cat "$linux_build/configure.log"; exit 1; }
cmake --build "$linux_build" -j "$jobs" > "$linux_build/build.log" 2>&1 || { cat "$linux_build/build.log"; exit 1; }
rm -f "$linux_build"/*.deb
(cd "$linux_build" && cpack -G DEB > cpack.log 2>&1) || { cat "$linux_build/cpack.log"; exit 1; }
deb=$(ls "$linux_build"/*.deb)
cp "$deb" "$output/"
echo "== Windows zip (build/windows)"
cmake -S . -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release > "$windows_build/configure.log" 2>&1 ||
  { cat "$windows_build/configure.log"; exit 1; }
cmake --build "$windows_build" -j "$jobs" > "$windows_build/build.log" 2>&1 ||
  { cat "$windows_build/build.log"; exit 1; }
rm -f "$windows_build"/*.zip
(cd "$windows_build" && cpack -G ZIP > cpack.log 2>&1) || { cat "$windows_build/cpack.log"; exit 1; }
cp "$windows_build"/*.zip "$output/"

echo "== Packages in $output"
ls -l "$output"
