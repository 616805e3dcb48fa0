#!/usr/bin/env bash
# Makes the Debian package of a build (cpack -G DEB) and checks it: Debian's
# lintian finds no error in it, and it holds the programs, the private
# converter library, the launcher, the icons, the metadata and the sound.
#   bash tools/check_package.sh [BUILD_DIR]
# BUILD_DIR defaults to build/. Needs lintian (tools/setup.sh installs it).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
command -v lintian >/dev/null || { echo "check_package.sh needs lintian (apt-get install lintian)" >&2; exit 2; }

cmake --build "$build" >/dev/null
rm -f "$build"/tasmira_*.deb
(cd "$build" && cpack -G DEB >/dev/null) || { (cd "$build" && cpack -G DEB --verbose | tail -n 30); exit 1; }
deb=$(ls "$build"/tasmira_*.deb)
echo "package: $deb"

status=0
app_id=$(sed -n 's/^TASMIRA_APP_ID:STRING=//p' "$build/CMakeCache.txt")
files=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for wanted in \
  /usr/bin/tasmira /usr/bin/bmp2jpg \
  /usr/lib/tasmira/libbmp2jpg.so.1 \
  "/usr/share/applications/$app_id.desktop" \
  /usr/share/icons/hicolor/48x48/apps/tasmira.png \
  /usr/share/icons/hicolor/scalable/apps/tasmira.svg \
  "/usr/share/metainfo/$app_id.metainfo.xml" \
  /usr/share/tasmira/son; do
  if ! grep -qxF "$wanted" <<<"$files"; then
    echo "FAILED: the package lacks $wanted"
    status=1
  fi
done
[ $status = 0 ] && echo "the package holds the programs, the library, the launcher, the icons, the metadata and the sound"

# Errors fail the check; warnings are shown.
if lintian --fail-on error "$deb"; then
  echo "lintian: no error"
else
  echo "FAILED: lintian found errors in the package"
  status=1
fi
exit $status
