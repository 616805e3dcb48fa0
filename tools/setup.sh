#!/usr/bin/env bash
# Installs what Tasmira needs to build and test (Debian 12 packages), then
# configures and builds it in ./build. Used by run.sh and test.sh. Installing
# packages needs root, or sudo for a user who may use it.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev libgl-dev
  libjpeg62-turbo-dev libgtest-dev
  libheif-dev                    # HEIC and HEIF photos, as phones save them
  qt6-image-formats-plugins      # WebP photos, through Qt's reader
  libexiv2-dev                   # a photo's date and camera, kept in the reduced photo
  libimage-exiftool-perl         # tests only: tags photos and reads the reduced ones
  libheif-examples               # benchmarks only: heif-enc makes the HEIC photos timed
  fonts-liberation fonts-dejavu-core
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  desktop-file-utils appstream   # the install test validates the launcher and metadata
  dpkg-dev                       # cpack -G DEB finds the package's dependencies with it
  weston                         # the Wayland tests run on its headless compositor
  qt6-wayland                    # Qt's Wayland platform, for the Wayland tests and Wayland desktops
  dbus-daemon dbus-bin at-spi2-core  # the Wayland tests run with the accessibility bus, as a screen reader does
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Installing packages needs root: run this as root, or install sudo." >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
