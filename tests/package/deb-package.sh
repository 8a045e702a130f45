#!/usr/bin/env bash
# The Debian package as a user gets it: built by cpack from a build folder, its name and control
# fields checked, unpacked into a temporary root (dpkg-deb -x) and run from there: each
# program's --version, and a headless --play whose frames must equal, byte for byte, the build's
# own viewer's (so the installed viewer found its pictures in /usr/share/tolvay).
#
# Usage: tests/package/deb-package.sh BUILD_DIR VERSION   (needs an X display: run-on-xvfb)
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "deb-package: $*" >&2
  exit 1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
deb=$work/out/tolvay_${version}_amd64.deb
[ -f "$deb" ] || fail "no tolvay_${version}_amd64.deb; cpack wrote: $(cd "$work/out" && echo *.deb)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tolvay ] || fail "Package: '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version: '$(field Version)', not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: '$(field Architecture)'"
# Found by dpkg-shlibdeps from the programs' libraries: Qt's, OpenGL's, X11's, the C++ runtime's.
depends=$(field Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libqt6opengl6 libopengl0 libx11-6 libxcb1 libstdc++6 libc6; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends lacks $library: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
programs=$(cd "$root/usr/bin" && ls)
[ "$programs" = "$(printf 'tolvay\ntolvay-send\ntolvay-smd')" ] || fail "/usr/bin holds: $programs"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
pictures=0
for picture in "$source_dir"/assets/*.bmp; do
  name=$(basename "$picture")
  [ "$name" = banner.bmp ] && continue # built into the program
  cmp -s "$picture" "$root/usr/share/tolvay/$name" || fail "/usr/share/tolvay/$name missing or different"
  pictures=$((pictures + 1))
done
[ "$pictures" -gt 0 ] || fail "no pictures in $source_dir/assets"
desktop=$root/usr/share/applications/tolvay.desktop
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx 'Exec=tolvay' "$desktop" || fail "the desktop entry does not start tolvay"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
fi
for doc in README.md docs/motor-channel.md docs/archive.md; do
  cmp -s "$source_dir/$doc" "$root/usr/share/doc/tolvay/$(basename "$doc")" || fail "/usr/share/doc/tolvay lacks $doc"
done

for program in tolvay tolvay-send tolvay-smd; do
  printed=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$printed" = "$program $version" ] || fail "$program --version printed '$printed'"
done

# Frame 0 shows the first command, frames 1 to 3 a changed mouth (face pictures composed),
# frame 3 the arm bent too.
cat >"$work/run.txt" <<'RECORDING'
# tolvay recording
0 1 160
100 25 255
300 1 191
RECORDING
for viewer in installed built; do
  program=$root/usr/bin/tolvay
  [ "$viewer" = built ] && program=$build/bin/tolvay
  (cd "$work" && "$program" --play run.txt --fps 10 --size 160x120 --frames "$viewer") 2>"$work/$viewer.log" ||
    { cat "$work/$viewer.log" >&2; fail "the $viewer viewer's --play failed"; }
done
[ "$(cd "$work/installed" && ls | wc -l)" -eq 4 ] || fail "the installed viewer wrote $(ls "$work/installed")"
diff -r "$work/installed" "$work/built" >&2 || fail "the installed viewer's frames differ from the build's"
echo "deb-package: $(basename "$deb"): $(du -k "$deb" | cut -f1) kB, Depends: $depends"
