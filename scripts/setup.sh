#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the
# benchmarks need. Quick when everything is there already.
set -euo pipefail

packages=(
    build-essential cmake ninja-build git ca-certificates
    qtbase5-dev qttools5-dev qttools5-dev-tools
    clang libclang-rt-14-dev
    libbenchmark-dev libeigen3-dev libmsgpack-cxx-dev libyuv-dev libswscale-dev
    python3 python3-msgpack xvfb libxcb1-dev
    locales
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "Installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
