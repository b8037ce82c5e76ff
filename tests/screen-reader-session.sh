#!/usr/bin/env bash
# Runs a test program in a desktop as a blind person has it: the xcb platform on a private X
# server (Xvfb) with a window manager (openbox) that gives the focus to the windows it maps, a
# private D-Bus session with the AT-SPI accessibility bus, and on it an assistive technology
# that is as slow as a screen reader (tests/tools/tree-walker.py walks the tree of the window
# behind each event it hears, one event at a time). A window's focus then moves while the
# application is still answering for the windows before it. The tests press keys with xdotool.
# TALVIAN_SCREEN_READER_SESSION=1 tells the tests that need this desktop that they have it;
# TALVIAN_FOCUS_EVENTS names the file where the walker writes the object path of each focus
# event it hears, one a line.
# Exits 77 (skipped) where a tool it needs is missing. At most 900 s.
# Usage: tests/screen-reader-session.sh PROGRAM [ARGUMENTS…]
set -euo pipefail
if (($# < 1)); then
  echo "usage: $0 PROGRAM [ARGUMENTS…]" >&2
  exit 2
fi
launcher=/usr/libexec/at-spi-bus-launcher
walker="$(cd "$(dirname "$0")" && pwd)/tools/tree-walker.py"
for tool in xvfb-run dbus-run-session openbox xdotool /usr/bin/python3 "$launcher"; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (setup.sh installs it)" >&2; exit 77; }
done
/usr/bin/python3 -c 'import dbus, dbus.mainloop.glib, gi.repository.GLib' 2>/dev/null \
  || { echo "$0: Python's D-Bus bindings are missing (python3-dbus, setup.sh installs it)" >&2; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
# Openbox without key or mouse bindings of its own: every key reaches the application.
cat >"$work/openbox.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
EOF
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  TALVIAN_ACCESSIBILITY_BUS=1 TALVIAN_SCREEN_READER_SESSION=1 TALVIAN_SESSION_WORK="$work" \
  TALVIAN_TREE_WALKER="$walker" TALVIAN_FOCUS_EVENTS="$work/focus-events"
# Inside the session: the bus launcher, the window manager and the walker, each waited for (at
# most 30 s), then the program; the helpers end with the program.
# shellcheck disable=SC2016 # expanded by the inner shell
timeout --kill-after=5 900 xvfb-run -a -s "-screen 0 1366x768x24" dbus-run-session -- bash -c '
set -u
work=$TALVIAN_SESSION_WORK
helpers=()
finish() { for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap finish EXIT
awaited() {
  for _ in $(seq 300); do
    [[ -e "$1" ]] && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  echo "screen-reader-session: $3 did not start" >&2
  return 1
}
"$0" --launch-immediately & helpers+=($!)
openbox --config-file "$work/openbox.xml" --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
helpers+=($!)
awaited "$work/wm-ready" "${helpers[-1]}" "the window manager" || exit 1
/usr/bin/python3 "$TALVIAN_TREE_WALKER" "$work/walker-ready" "$TALVIAN_FOCUS_EVENTS" & helpers+=($!)
awaited "$work/walker-ready" "${helpers[-1]}" "the accessibility client" || exit 1
"$@"' "$launcher" "$@"
