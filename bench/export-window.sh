#!/bin/sh
# The window while it exports a 1080p video, against the same export by talvian-export alone
# beside a bare event loop, in the same run: how late the window's thread answers (longest and
# 99th percentile; goal: within 1.5 × the bare loop's and never over 100 ms), the export's time
# from the window against the tool's, and the window's memory idle before, at its peak during and
# idle after the export, against the tool's own peak (goals: peak at most before + the tool's
# peak; after within 100 MB of before).
# Usage: bench/export-window.sh [build folder] [seconds of source]   (default: build, 120)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-120}
tool="$(pwd)/$build/bin/bench/talvian-export"
analyze="$(pwd)/$build/bin/talvian-analyze"
bench="$(pwd)/$build/bin/bench/export-window"
for program in "$tool" "$analyze" "$bench"; do
    [ -x "$program" ] || { echo "build first: cmake --build --preset default ($program missing)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/talvian-export-window.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
echo "making a ${seconds} s 1080p30 video, its sound 2 s on and 1 s off…" >&2
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "aevalsrc=0.5*sin(440*2*PI*t)*lt(mod(t\,3)\,2):s=48000:d=$seconds" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$work/talk.mp4"
"$analyze" "$work/talk.mp4" > "$work/talk.quenlo.json" 2> "$work/analyze.log" || { cat "$work/analyze.log" >&2; exit 1; }
"$bench" "$tool" "$work/talk.quenlo.json" "$work" 2>&1 | grep -v "propagateSizeHints\|^ALSA\|XDG_RUNTIME"
