#!/bin/sh
# ↓ through the pauses of a video project against the same presses on a sound-only project with
# the same sound, in the window (offscreen), with the real player: the list's repaint after each
# press and the longest stall of the window's thread, as ratios video / sound, beside the count of
# the stalls over 100 ms and over 50 ms and the longest one, and the presses that did not move the
# review (their figures would measure nothing). First a 1080p H.264 video on the machine as it
# is (goal: at most 1.5, and no stall over 50 ms); then a 4K HEVC 10-bit video beside a processor
# load of one busy thread per core, the sound-only reference beside the same load (goal: at most
# 1.5, and no stall over 100 ms).
# Usage: bench/review-latency.sh [build folder] [presses]   (default: build, 16)
set -eu
build=${1:-build}
presses=${2:-16}
work=$(mktemp -d)
load=""
stopLoad() {
    [ -z "$load" ] || kill $load 2>/dev/null || true
    load=""
}
trap 'stopLoad; rm -rf "$work"' EXIT INT TERM
echo "making a 60 s 1080p source and its sound alone…"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
  -f lavfi -i "sine=f=220:r=48000:d=60" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 96k \
  -shortest "$work/talk.mp4"
ffmpeg -nostdin -v error -y -i "$work/talk.mp4" -vn -c:a copy "$work/talk.m4a"
"$build/bin/bench/review-latency" "$work/talk.mp4" "$work/talk.m4a" 60 "$presses"

echo "making a 40 s 4K HEVC 10-bit source and its sound alone…"
# A 4K encode is slow: 6 s of it, repeated without encoding again.
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=3840x2160:rate=24:duration=6" \
  -f lavfi -i "sine=f=220:r=48000:d=6" -c:v libx265 -preset ultrafast -x265-params log-level=error \
  -pix_fmt yuv420p10le -tag:v hvc1 -c:a aac -b:a 96k -shortest "$work/piece-4k.mp4"
ffmpeg -nostdin -v error -y -stream_loop -1 -i "$work/piece-4k.mp4" -t 40 -c copy "$work/talk-4k.mp4"
ffmpeg -nostdin -v error -y -i "$work/talk-4k.mp4" -vn -c:a copy "$work/talk-4k.m4a"
cores=$(nproc)
echo "4K HEVC 10-bit beside $cores busy threads (goal: ratio at most 1.5, no stall over 100 ms):"
for _ in $(seq "$cores"); do
    sh -c 'while :; do :; done' &
    load="$load $!"
done
"$build/bin/bench/review-latency" "$work/talk-4k.mp4" "$work/talk-4k.m4a" 40 "$presses"
stopLoad
