#!/usr/bin/env bash
# Builds the Debian source package (dpkg-source) and the package from
# debian/ with dpkg-buildpackage, in a copy of the source tree in build-deb/
# (both are written beside the tree they are built from), and checks them:
# lintian finds no error and no warning in either, and the package holds
# the programs, the private converter library, the launcher, the icons, the
# metadata, the sound and the manual pages. Both are left in build-deb/.
#   bash tools/check_package.sh [--with-tests]
# The package's own run of the test suite (dh_auto_test) is left out unless
# --with-tests is given: test.sh runs the same suite on build/ just before.
# Needs the packages of tools/setup.sh --program and lintian.
set -euo pipefail
with_tests=0
for arg in "$@"; do
  case "$arg" in
    --with-tests) with_tests=1 ;;
    *) echo "usage: bash tools/check_package.sh [--with-tests]" >&2; exit 2 ;;
  esac
done
repo=$(cd "$(dirname "$0")/.." && pwd)
command -v lintian >/dev/null || { echo "check_package.sh needs lintian (apt-get install lintian)" >&2; exit 2; }
cd "$repo"
dpkg-checkbuilddeps $([ $with_tests = 1 ] || echo "-P nocheck")

out=$repo/build-deb
rm -rf "$out"
mkdir -p "$out/src/tasmira"
tar --exclude=./.git --exclude='./build*' --exclude=./obj-\* --exclude=./debian/tasmira \
  -cf - . | tar -xf - -C "$out/src/tasmira"
# The source package first, from the clean copy, before a build adds to it.
if ! (cd "$out/src" && dpkg-source -b tasmira >"$out/source.log" 2>&1); then
  cat "$out/source.log"
  echo "FAILED: dpkg-source"
  exit 1
fi
mv "$out"/src/tasmira_*.dsc "$out"/src/tasmira_*.tar.* "$out"/
dsc=$(ls "$out"/tasmira_*.dsc)
echo "source package: $dsc"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
options=""
profiles=""
if [ $with_tests = 0 ]; then
  options=nocheck
  profiles=nocheck
fi
start=$(date +%s)
if ! (cd "$out/src/tasmira" && DEB_BUILD_OPTIONS="$options" DEB_BUILD_PROFILES="$profiles" \
      dpkg-buildpackage -us -uc -b -j"$jobs" >"$out/build.log" 2>&1); then
  tail -n 40 "$out/build.log"
  echo "FAILED: dpkg-buildpackage (log: $out/build.log)"
  exit 1
fi
mv "$out"/src/tasmira_*.deb "$out"/
deb=$(ls "$out"/tasmira_*.deb)
echo "package: $deb, built in $(($(date +%s) - start)) s"

status=0
# The program's reverse-domain name, as the package's build sets it.
app_id=$(sed -n 's/^set(TASMIRA_APP_ID "\([^"]*\)".*/\1/p' CMakeLists.txt)
files=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for wanted in \
  /usr/bin/tasmira /usr/bin/bmp2jpg \
  /usr/lib/tasmira/libbmp2jpg.so.1 \
  "/usr/share/applications/$app_id.desktop" \
  /usr/share/icons/hicolor/48x48/apps/tasmira.png \
  /usr/share/icons/hicolor/scalable/apps/tasmira.svg \
  "/usr/share/metainfo/$app_id.metainfo.xml" \
  /usr/share/tasmira/son \
  /usr/share/man/man1/tasmira.1.gz /usr/share/man/man1/bmp2jpg.1.gz \
  /usr/share/doc/tasmira/copyright /usr/share/doc/tasmira/changelog.gz; do
  if ! grep -qxF "$wanted" <<<"$files"; then
    echo "FAILED: the package lacks $wanted"
    status=1
  fi
done
[ $status = 0 ] && echo "the package holds the programs, the library, the launcher, the icons, the metadata, the sound and the manual pages"

# The private library is no system library: no ldconfig in the maintainer
# scripts, no shlibs file.
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
dpkg-deb --control "$deb" "$control"
if grep -rqs ldconfig "$control"; then
  echo "FAILED: the package's maintainer scripts or triggers call ldconfig"
  status=1
fi

if lintian --fail-on error,warning "$dsc" "$deb"; then
  echo "lintian: no error and no warning, in the source package or the package"
else
  echo "FAILED: lintian found errors or warnings in the source package or the package"
  status=1
fi
exit $status
