#!/usr/bin/env bash
# check-package.sh BUILD-FOLDER: builds the Debian package of a configured
# build folder and checks it: what it holds, lintian, the desktop entry and
# AppStream metainfo, its version, and its own zizovez-measure, unpacked into
# a scratch folder, measuring a generated recording.
set -euo pipefail
build=$1
cmake --build "$build" --target package > "$build/package.log" 2>&1

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
window=$(sed -n 's/^ZIZOVEZ_WINDOW:BOOL=//p' "$build/CMakeCache.txt")
name=zizovez
[ "$window" = ON ] || name=zizovez-measure
deb="$build/${name}_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package $deb"; exit 1; }

fail() { echo "package check: $*"; exit 1; }
[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q libsndfile1 || fail "dependencies not computed from the binaries"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
must=(./usr/bin/zizovez-measure ./usr/share/man/man1/zizovez-measure.1.gz "./usr/share/doc/$name/copyright"
      "./usr/share/doc/$name/changelog.gz")
if [ "$window" = ON ]; then
  must+=(./usr/bin/zizovez ./usr/share/man/man1/zizovez.1.gz ./usr/share/zizovez/Dididari.hlp
         ./usr/share/applications/zizovez.desktop ./usr/share/icons/hicolor/32x32/apps/zizovez.png
         ./usr/share/metainfo/io.github.zizovez.Zizovez.metainfo.xml)
elif grep -qx ./usr/bin/zizovez <<< "$files"; then
  fail "a build without the window packs the window"
fi
for f in "${must[@]}"; do grep -qxF "$f" <<< "$files" || fail "missing $f"; done

lintian --fail-on error --tag-display-limit 0 "$deb" 2> /dev/null || fail "lintian reports errors"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
if [ "$window" = ON ]; then
  desktop-file-validate "$scratch/usr/share/applications/zizovez.desktop" || fail "desktop entry"
  appstreamcli validate --no-net "$scratch/usr/share/metainfo/io.github.zizovez.Zizovez.metainfo.xml" > /dev/null \
    || fail "AppStream metainfo"
fi
measure="$scratch/usr/bin/zizovez-measure"
[ "$("$measure" --version)" = "zizovez-measure $version" ] || fail "--version"
"$measure" generate --delay 1.0,1.3 --pulses 4 "$scratch/check.wav" 2> /dev/null
rows=$("$measure" "$scratch/check.wav" 2> /dev/null)
grep -q '^4,9371,32,1.269841,1.133787,' <<< "$rows" || fail "the packaged measurer measures: $rows"
echo "Package $deb: $(wc -l <<< "$files") entries, lintian clean, measures."
