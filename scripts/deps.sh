#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Lapvane need.
# Only what is missing is installed; needs root (or sudo).
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev
  libsqlite3-dev zlib1g-dev libdeflate-dev libzip-dev libcurl4-openssl-dev libjpeg62-turbo-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev lld
  poppler-utils vsftpd xvfb xauth
  openbox x11-utils  # a window manager and xprop: tests read how it stacks our windows
  x11-xserver-utils  # xrandr: tests make one screen two monitors of different sizes
  libxcb1-dev  # the tests under the window manager move windows through the X server
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
