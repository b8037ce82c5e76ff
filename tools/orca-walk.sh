#!/usr/bin/env bash
# Usage: tools/orca-walk.sh [KEY…] [-- application arguments…]
# Lets a developer hear what the screen reader Orca says while the application is used by
# keyboard alone, without a desktop or sound: prints, for each key, every string Orca spoke
# after it and how many seconds after the key press, e.g.
#   tools/orca-walk.sh Tab Down Delete ctrl+z
#   orca start: 1.02s "Screen reader on."
#   launch: 1.20s "Talvian frame." 1.52s "layered pane" 1.52s "停顿列表." …
#   Tab: 0.06s "tab " 0.17s "检测设置 push button."
# The first two lines tell what Orca said at its own start and once the application appeared,
# before the first key.
# KEY is in xdotool's syntax (Down, Tab, Return, ctrl+z, shift+Tab); "sleep:2" waits 2 s more.
# The application gets the arguments after "--" (without "--": --demo, the sample analysed).
#
# Everything runs private and headless, as it would on a desktop: a private X server (Xvfb)
# with a small window manager (openbox: Qt activates a window, and so tells Orca where the
# focus is, only when a window manager gives it the focus), a private D-Bus session with the
# AT-SPI accessibility bus, speech-dispatcher with its dummy voice writing to no sound device,
# and Orca with its default settings and its debug log, which is where the spoken text is read.
# Settings, logs and the application's data go to a fresh folder, removed at the end.
# Keys go through XTEST (xdotool), like real key presses; Orca hears them as a user's.
# Warnings of Orca's log ("bad content sent to speak()", "Pruning event queue"), and events
# that Orca took long to handle, show under the key during which they came. A key whose press
# never reached Orca, or reached it late, is pointed out (see tools/orca-walk.py).
#
# TALVIAN_ORCA_SCREEN=1366x768 sets the size of the X screen.
# TALVIAN_ORCA_DATA=DIR uses DIR as the application's data folder (XDG_DATA_HOME), so that the
# backup in DIR/Talvian/Recovery can be prepared (damaged, locked) beforehand.
# TALVIAN_ORCA_GAP=1.5 sets the seconds between two keys (all that a key made Orca say must
# come within it).
# TALVIAN_ORCA_SETTLE=3 sets how many seconds of silence in Orca's log count as idle: once the
# window has appeared, keys start only then; after the last key, the run ends then.
# TALVIAN_ORCA_TIMEOUT=120 limits in seconds the wait for Orca, the window and idle.
# TALVIAN_ORCA_KEEP=DIR copies Orca's debug log and the other logs to DIR.
# TALVIAN_APP=PATH runs another build of the application.
# Needs the Debian packages xvfb, dbus-daemon, dbus-bin, at-spi2-core, speech-dispatcher,
# orca, xdotool, openbox and x11-utils.
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
helper="$root/tools/orca-walk.py"
app="${TALVIAN_APP:-$root/build/bin/talvian}"
screen="${TALVIAN_ORCA_SCREEN:-1366x768}"
gap="${TALVIAN_ORCA_GAP:-1.5}"
settle="${TALVIAN_ORCA_SETTLE:-3}"
limit="${TALVIAN_ORCA_TIMEOUT:-120}"
number='^[0-9]+([.][0-9]+)?$'
usage() {
  echo "$0: $1" >&2
  exit 2
}
[[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || usage "TALVIAN_ORCA_SCREEN must be WIDTHxHEIGHT, not $screen"
[[ "$gap" =~ $number ]] || usage "TALVIAN_ORCA_GAP must be seconds, not $gap"
[[ "$settle" =~ $number ]] || usage "TALVIAN_ORCA_SETTLE must be seconds, not $settle"
[[ "$limit" =~ ^[0-9]+$ ]] || usage "TALVIAN_ORCA_TIMEOUT must be whole seconds, not $limit"

keys=()
arguments=(--demo)
while (($#)); do
  if [[ "$1" == -- ]]; then
    shift
    arguments=("$@")
    break
  fi
  [[ "$1" != sleep:* || "${1#sleep:}" =~ $number ]] || usage "$1 is not sleep:SECONDS"
  keys+=("$1")
  shift
done

launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb:xvfb dbus-run-session:dbus-daemon dbus-send:dbus-bin "$launcher":at-spi2-core \
  speech-dispatcher:speech-dispatcher orca:orca xdotool:xdotool openbox:openbox xprop:x11-utils \
  /usr/bin/python3:python3; do
  command -v "${tool%:*}" >/dev/null \
    || { echo "$0: ${tool%:*} is missing (Debian package ${tool##*:})" >&2; exit 1; }
done
[[ -x "$app" ]] || { echo "$0: $app is not built" >&2; exit 1; }

work="$(mktemp -d)"
logs="$work/logs"
mkdir -p "$work/home" "$work/config" "$work/data" "$work/runtime" "$logs"
chmod 700 "$work/runtime"
# Every process of this run inherits this mark, so that the clean-up finds also those that
# D-Bus or the bus launcher started on their own, and never anything else.
export TALVIAN_ORCA_WALK_RUN="$work"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="${TALVIAN_ORCA_DATA:-$work/data}" \
  XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/home/.cache" XDG_SESSION_TYPE=x11
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY SPEECHD_ADDRESS NO_AT_BRIDGE
pids=()

# Lists the processes of this run, but not this shell. grep runs without the mark, so as not
# to find itself.
ours() {
  local found file pid
  found=$(env -u TALVIAN_ORCA_WALK_RUN grep -lzxF "TALVIAN_ORCA_WALK_RUN=$work" \
    /proc/[0-9]*/environ 2>/dev/null) || true
  for file in $found; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [[ "$pid" == "$$" || "$pid" == "$BASHPID" ]] || echo "$pid"
  done
}
# Sends the signal to a process of this run, checked again just before: its number may have
# been given to another since it was listed.
signal_ours() {
  if env -u TALVIAN_ORCA_WALK_RUN grep -qzxF "TALVIAN_ORCA_WALK_RUN=$work" "/proc/$2/environ" \
    2>/dev/null; then
    kill "$1" "$2" 2>/dev/null || true
  fi
}

# Ends a process started here, given 5 s before the sweep below takes it.
stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
}

cleanup() {
  local status=$? pid index err
  trap - EXIT INT TERM
  # Bash would report each process that a signal ended; they all are, here.
  exec {err}>&2 2>/dev/null
  # The last started first: the application, then Orca (which, with the window gone, gives
  # up its goodbye and kills itself), then its buses and servers; then whatever of this run
  # is left.
  for ((index = ${#pids[@]} - 1; index >= 0; index--)); do
    stop "${pids[index]}"
  done
  for pid in $(ours); do
    signal_ours -TERM "$pid"
  done
  for _ in $(seq 30); do
    [[ -z "$(ours)" ]] && break
    sleep 0.1
  done
  for pid in $(ours); do
    signal_ours -KILL "$pid"
  done
  wait || true
  if [[ -n "${TALVIAN_ORCA_KEEP:-}" ]]; then
    mkdir -p "$TALVIAN_ORCA_KEEP"
    cp -r "$logs/." "$TALVIAN_ORCA_KEEP/" || true
    echo "logs: $TALVIAN_ORCA_KEEP" >&"$err"
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

started=$SECONDS
fail() {
  echo "$0: $1" >&2
  shift
  local file
  for file in "$@"; do
    [[ -s "$file" ]] && { echo "--- last lines of ${file#"$logs/"}:" >&2; tail -n 15 "$file" >&2; }
  done
  [[ -n "${TALVIAN_ORCA_KEEP:-}" ]] || echo "(TALVIAN_ORCA_KEEP=DIR keeps all the logs)" >&2
  exit 1
}
# Waits until the command succeeds, and returns 1 at once when the process PID has ended;
# fails with MESSAGE once TALVIAN_ORCA_TIMEOUT has passed since the start.
await() {
  local pid=$1 message=$2
  shift 2
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || return 1
    ((SECONDS - started < limit)) || fail "$message (waited ${limit} s, TALVIAN_ORCA_TIMEOUT)"
    sleep 0.2
  done
}
now() { date +%s.%N; }
mark() { printf '%s\t%s\t%s\n' "$(now)" "$1" "$2" >>"$work/timeline"; }
log_has() { grep -qF -- "$1" "$logs/orca.log" 2>/dev/null; }
# Waits until Orca's log has not grown for SECONDS, at most DEADLINE seconds. Orca writes a
# line for nearly every event it gets, so a log that stopped growing means all is still.
quiet_for() {
  local quiet_ms deadline_ms start_ms since_ms size now_ms now_size
  quiet_ms=$(awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }')
  deadline_ms=$(($2 * 1000))
  start_ms=$(date +%s%3N)
  since_ms=$start_ms
  size=$(stat -c %s "$logs/orca.log")
  while :; do
    sleep 0.2
    now_ms=$(date +%s%3N)
    now_size=$(stat -c %s "$logs/orca.log")
    if [[ "$now_size" != "$size" ]]; then
      size=$now_size
      since_ms=$now_ms
    elif ((now_ms - since_ms >= quiet_ms)); then
      return 0
    fi
    ((now_ms - start_ms < deadline_ms)) || return 1
  done
}

# The X server tells its display number once it takes clients.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" \
  >"$logs/xvfb.log" 2>&1 &
pids+=($!)
await "${pids[-1]}" "the X server did not start" test -s "$work/display" \
  || fail "the X server (Xvfb) ended at start" "$logs/xvfb.log"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# The session bus lives as long as the shell that dbus-run-session runs; that shell tells
# the bus's address, then waits.
# shellcheck disable=SC2016 # expanded by that shell
dbus-run-session -- sh -c 'printf "%s\n" "$DBUS_SESSION_BUS_ADDRESS" >"$0.part" && mv "$0.part" "$0"
exec sleep 100000' "$work/bus" >"$logs/dbus.log" 2>&1 &
pids+=($!)
await "${pids[-1]}" "the D-Bus session did not start" test -s "$work/bus" \
  || fail "the D-Bus session ended at start" "$logs/dbus.log"
DBUS_SESSION_BUS_ADDRESS="$(cat "$work/bus")"
export DBUS_SESSION_BUS_ADDRESS

# Openbox without key bindings of its own, so that every key reaches the application.
cat >"$work/openbox.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
EOF
openbox --config-file "$work/openbox.xml" >"$logs/openbox.log" 2>&1 &
pids+=($!)
wm_ready() { [[ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" == *"window id"* ]]; }
await "${pids[-1]}" "the window manager did not start" wm_ready \
  || fail "the window manager (openbox) ended at start" "$logs/openbox.log"

"$launcher" --launch-immediately >"$logs/at-spi-bus.log" 2>&1 &
pids+=($!)
a11y_bus_ready() {
  [[ "$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null)" == *"boolean true"* ]]
}
await "${pids[-1]}" "the accessibility bus did not start" a11y_bus_ready \
  || fail "the accessibility bus launcher ended at start" "$logs/at-spi-bus.log"

# speech-dispatcher's dummy voice plays a recorded message through libao, whose null driver
# plays it nowhere: no sound device is needed, and speech-dispatcher takes every text.
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$logs/speech-dispatcher"
printf 'default_driver=null\nquiet\n' >"$HOME/.libao"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<EOF
LogLevel 3
LogDir "$logs/speech-dispatcher"
AudioOutputMethod "libao"
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
EOF
socket="$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"
export SPEECHD_ADDRESS="unix_socket:$socket"
speech-dispatcher --run-single --timeout 0 --config-dir "$XDG_CONFIG_HOME/speech-dispatcher" \
  --log-dir "$logs/speech-dispatcher" --socket-path "$socket" \
  >"$logs/speech-dispatcher.out" 2>&1 &
pids+=($!)
await "${pids[-1]}" "speech-dispatcher did not start" test -S "$socket" \
  || fail "speech-dispatcher ended at start" "$logs/speech-dispatcher.out" \
    "$logs/speech-dispatcher/speech-dispatcher.log"

# Orca's settings as on a first start (speech on, default verbosity), written beforehand so
# that nothing is asked or written while it starts.
prefs="$XDG_CONFIG_HOME/orca"
mkdir -p "$prefs"
cat >"$prefs/user-settings.conf" <<'EOF'
{
    "general": {
        "firstStart": false,
        "enableSpeech": true,
        "speechServerFactory": "speechdispatcherfactory",
        "startingProfile": ["Default", "default"]
    },
    "profiles": {"default": {"profile": ["Default", "default"]}},
    "pronunciations": {},
    "keybindings": {}
}
EOF
mark orca "orca start"
/usr/bin/python3 "$helper" orca --user-prefs "$prefs" --debug-file "$logs/orca.log" \
  >"$logs/orca.out" 2>&1 &
pids+=($!)
orca_pid=${pids[-1]}
await "$orca_pid" "Orca did not start" log_has "ORCA: Starting ATSPI registry." \
  || fail "Orca ended at start" "$logs/orca.out" "$logs/orca.log"

mark launch launch
launched_at=$(stat -c %s "$logs/orca.log")
# Orca knows of the window once the window manager has activated it (grep -c reads to the end,
# so that tail never breaks its pipe).
window_shown() {
  tail -c "+$((launched_at + 1))" "$logs/orca.log" \
    | grep -cF "EVENT MANAGER: window:activate for" >/dev/null
}
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$app" "${arguments[@]}" \
  >"$logs/application.log" 2>&1 &
pids+=($!)
app_pid=${pids[-1]}
await "$app_pid" "the application's window never reached Orca" window_shown \
  || fail "the application ended before its window appeared" "$logs/application.log"
kill -0 "$orca_pid" 2>/dev/null || fail "Orca ended" "$logs/orca.out" "$logs/orca.log"
left=$((limit - (SECONDS - started)))
((left > 0)) || left=1
quiet_for "$settle" "$left" \
  || echo "$0: still busy after ${limit} s (TALVIAN_ORCA_TIMEOUT); pressing the keys anyway" >&2

for key in "${keys[@]}"; do
  if [[ "$key" == sleep:* ]]; then
    sleep "${key#sleep:}"
    continue
  fi
  if ! kill -0 "$app_pid" 2>/dev/null; then
    status=0
    wait "$app_pid" || status=$?
    mark exit "(the application ended, status $status; the keys left were not pressed)"
    break
  fi
  mark key "$key"
  # xdotool says so, but succeeds, when it does not know a key's name.
  complaint=$(xdotool key "$key" 2>&1) || complaint="${complaint:-xdotool failed}"
  [[ -z "$complaint" ]] || echo "$0: $key: $complaint" >&2
  sleep "$gap"
done
# What the last key set going may take longer than the gap; wait for the log to be quiet.
quiet_for "$settle" 30 || true
mark end end
kill -0 "$orca_pid" 2>/dev/null || echo "$0: Orca ended during the run" >&2
if ((${#keys[@]})) && ! kill -0 "$app_pid" 2>/dev/null; then
  echo "$0: the application ended during the run" >&2
fi

/usr/bin/python3 "$helper" report "$logs/orca.log" "$work/timeline"
