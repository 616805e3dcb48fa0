#!/usr/bin/env bash
# Installs the Debian 12 packages Tasmira needs that are missing.
#   bash tools/setup.sh            everything: the program's and the tests'
#   bash tools/setup.sh --program  only what building and running the
#                                  program needs (tools/build.sh)
# Installing packages needs root, or sudo for a user who may use it.
set -euo pipefail
only_program=0
for arg in "$@"; do
  case "$arg" in
    --program) only_program=1 ;;
    *) echo "usage: bash tools/setup.sh [--program]" >&2; exit 2 ;;
  esac
done

# What the program needs to build and run.
program_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev libgl-dev
  libjpeg62-turbo-dev
  libheif-dev                    # HEIC and HEIF photos, as phones save them
  libpng-dev                     # PNG photos, 16-bit ones and a transparent colour too
  qt6-image-formats-plugins      # WebP photos, through Qt's reader
  libexiv2-dev                   # a photo's date and camera, kept in the reduced photo
  liblcms2-dev                   # CMYK photos turned into sRGB through their ICC profile
  libgif-dev                     # GIF photos: giflib tells a frame whose image data ends early
  libwebp-dev                    # huge still WebP photos decoded straight into a reduced size
  qt6-wayland                    # Qt's Wayland platform, for Wayland desktops without X11
  fonts-liberation fonts-dejavu-core
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)
# What the test suite needs besides.
test_packages=(
  libgtest-dev
  desktop-file-utils appstream   # the install test validates the launcher and metadata
  clang-14 libclang-rt-14-dev    # the sanitizer build is made with clang, the other with GCC
  clang-format-14                # tools/check_format.sh: the sources follow their .clang-format
  lintian                        # CI checks the Debian package with it
  dpkg-dev debhelper             # check_package.sh builds the Debian package from debian/ with them
  libimage-exiftool-perl         # tags photos and reads the reduced ones, as an independent reader
  libheif-examples               # benchmarks: heif-enc makes the HEIC photos timed
  imagemagick libgs-common       # CMYK colours checked against ImageMagick through ghostscript's CMYK profile
  python3-pil libvips-tools      # benchmarks: Pillow and vips, the peers timed beside the program
  butteraugli libjpeg-turbo-progs  # the converter's benchmark: butteraugli scores, cjpeg is a peer
  weston                         # the Wayland tests run on its headless compositor
  dbus-daemon dbus-bin at-spi2-core  # the Wayland tests run with the accessibility bus, as a screen reader does
  exfat-fuse exfatprogs fusefat dosfstools  # memory-card volumes (exFAT, FAT) mounted through FUSE in the tests
  trash-cli                      # the trash tests read the trash as trash-list and trash-restore do
  libglib2.0-bin gvfs gvfs-daemons  # the trash tests read the trash as GLib does: gio and gvfs's trash backend
  util-linux                     # unshare, losetup: two copies in PID namespaces, card images on loop devices
  qt6-gtk-platformtheme xvfb     # the windows under GTK's dark theme, read from a private X server
  xauth                          # xvfb-run, for the manual checks and screenshots of the window
  openbox x11-utils              # tools/check_about_placement.sh: the About window framed by a real window manager
  orca speech-dispatcher espeak-ng python3-pyatspi xdotool  # what the Orca screen reader says (tools/check_speech.py)
  locales                        # check_speech.py runs Orca under fr_FR.UTF-8, generated below
  python3-gi gir1.2-atspi-2.0    # the AT-SPI listener that counts a pass's events (tests/mainwindow/pass_events.py)
)

packages=("${program_packages[@]}")
[ "$only_program" = 1 ] || packages+=("${test_packages[@]}")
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

# Orca speaks French role names only under a French locale: the speech
# check runs it under fr_FR.UTF-8, which Debian generates on demand.
if [ "$only_program" = 0 ] && ! locale -a 2>/dev/null | grep -qix 'fr_FR\.utf-\?8'; then
  echo "Generating the fr_FR.UTF-8 locale"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *\(fr_FR\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^fr_FR\.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'fr_FR.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen
fi
