#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks the installed layout: the program in bin/,
# its resources in share/talvian/, the desktop entry in share/applications/ naming the icon the
# icon theme holds in share/icons/hicolor/ (the SVG and its drawn sizes), and that the
# installed program finds the sample recording there (it loads and analyses it with --demo) and
# its media module in lib/talvian/.
# Usage: tests/install-layout.sh BUILD_FOLDER
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/talvian lib/talvian/libtalvian-media.so share/talvian/Localizable.json share/talvian/Info.json \
  share/talvian/Samples/sample-talk.mp4 share/applications/talvian.desktop; do
  [ -e "$prefix/$file" ] || { echo "missing from the installed layout: $file" >&2; exit 1; }
done
grep -qx 'Exec=talvian' "$prefix/share/applications/talvian.desktop"
grep -qx 'Icon=talvian' "$prefix/share/applications/talvian.desktop" ||
  { echo "the desktop entry names another icon" >&2; exit 1; }
icons="$prefix/share/icons/hicolor"
grep -q '<svg' "$icons/scalable/apps/talvian.svg" || { echo "missing from the icon theme: the SVG" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/talvian.png"
  [ -s "$png" ] || { echo "missing from the icon theme: $png" >&2; exit 1; }
  # A PNG's signature, then its width and height as the big-endian words at bytes 16 and 20.
  python3 -c 'import struct, sys
head = open(sys.argv[1], "rb").read(24)
side = int(sys.argv[2])
sys.exit(0 if head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (side, side) else 1)' \
    "$png" "$size" || { echo "$png is no PNG of $size pixels square" >&2; exit 1; }
done
# Nothing of the build tree may be needed: run it from elsewhere, with its own folders.
mkdir -p "$prefix/home/config" "$prefix/home/data" "$prefix/home/runtime"
chmod 700 "$prefix/home/runtime"
cd "$prefix/home"
report=$(QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$prefix/home/config" XDG_DATA_HOME="$prefix/home/data" \
  XDG_RUNTIME_DIR="$prefix/home/runtime" TALVIAN_SCREENSHOT="$prefix/home/shot.png" \
  timeout 600 "$prefix/bin/talvian" --demo 2>/dev/null | grep '^screenshot:')
# The preview plays through the media module, which the program finds in lib/talvian.
expected="screenshot: source $prefix/share/talvian/Samples/sample-talk.mp4; preview ready; notice (none)"
[ "$report" = "$expected" ] || { echo "installed program reported: $report" >&2; exit 1; }
[ -s "$prefix/home/shot.png" ]
