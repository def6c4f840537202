#!/usr/bin/env bash
# setup.sh -- installs the Debian packages the chain's build, tests and
# sample job need, when any of them is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config libgtest-dev libgmock-dev
  libcurl4-openssl-dev libgif-dev zlib1g-dev libpng-dev libdeflate-dev libstb-dev
  libgdal-dev libimagequant-dev
  gzip unzip python3 gdal-bin parallel rsync
  util-linux
)
# Extra packages a later setup step may ask for (benchmarks, fuzzing, ...).
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
echo "Installing: ${missing[*]}"
run_as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive run_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
