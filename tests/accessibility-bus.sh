#!/usr/bin/env bash
# Runs a test program where Qt's accessibility is really active, as it is while a screen reader
# listens: the xcb platform on a private X server (Xvfb), in a private D-Bus session that runs
# the AT-SPI accessibility bus, with Qt's bridge told that an assistive technology is there.
# Qt delivers accessibility events only then (the offscreen platform never turns it on).
# TALVIAN_ACCESSIBILITY_BUS=1 tells the tests that record events to fail, not skip, when it
# still is not active. At most 240 s.
# Usage: tests/accessibility-bus.sh PROGRAM [ARGUMENTS…]
set -euo pipefail
if (($# < 1)); then
  echo "usage: $0 PROGRAM [ARGUMENTS…]" >&2
  exit 2
fi
launcher=/usr/libexec/at-spi-bus-launcher
for tool in xvfb-run dbus-run-session "$launcher"; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (setup.sh installs it)" >&2; exit 1; }
done
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  TALVIAN_ACCESSIBILITY_BUS=1
# The bus launcher lives as long as the session; the session ends with the program.
timeout --kill-after=5 900 xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- bash -c '"$0" --launch-immediately & launcher=$!
"$@"; status=$?
kill "$launcher" 2>/dev/null || true
exit "$status"' "$launcher" "$@"
