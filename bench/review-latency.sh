#!/bin/sh
# ↓ through the pauses of a 1080p video project against the same presses on a sound-only
# project with the same sound, in the window (offscreen), with the real player: the list's
# repaint after each press and the longest stall of the window's thread, as ratios video / sound
# (goal: at most 1.5, and no stall over 50 ms).
# Usage: bench/review-latency.sh [build folder] [presses]   (default: build, 16)
set -eu
build=${1:-build}
presses=${2:-16}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "making a 60 s 1080p source and its sound alone…"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
  -f lavfi -i "sine=f=220:r=48000:d=60" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 96k \
  -shortest "$work/talk.mp4"
ffmpeg -nostdin -v error -y -i "$work/talk.mp4" -vn -c:a copy "$work/talk.m4a"
"$build/bin/bench/review-latency" "$work/talk.mp4" "$work/talk.m4a" 60 "$presses"
