#!/bin/sh
# The window's resident memory through a review: a sound-only project opened and reviewed with ↓,
# then a 1080p H.264 video and a 4K HEVC 10-bit video, each opened, reviewed with the same
# presses, and followed by the sound-only project again; in MB and as ratios to the sound-only
# review, each taken as a user leaves the window, the last audition played to its end and still on
# screen (goals: a video's review adds at most 150 MB to what the window held once it was shown;
# back on the sound-only project, at most 100 MB over its own review).
# The same run then repeats with the allocator as it was set before (every block of 128 KiB or
# more mapped on its own: bench/AllocatorChoice.h), which the application's settings must give
# back as much as; PAIRS=n in the environment repeats the pair n times.
# Usage: bench/review-memory.sh [build folder] [presses]   (default: build, 26)
set -eu
build=${1:-build}
presses=${2:-26}
bench="$build/bin/bench/review-memory"
[ -x "$bench" ] || { echo "build first: cmake --build --preset default ($bench missing)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/talvian-review-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
seconds=$((presses * 2 + 4))
echo "making a ${seconds} s 1080p H.264 video, a 4K HEVC 10-bit one and the sound alone…" >&2
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "sine=f=220:r=48000:d=$seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 96k \
  -shortest "$work/talk-1080p.mp4"
ffmpeg -nostdin -v error -y -i "$work/talk-1080p.mp4" -vn -c:a copy "$work/talk.m4a"
# A 4K encode is slow: 6 s of it, repeated without encoding again.
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=3840x2160:rate=24:duration=6" \
  -f lavfi -i "sine=f=220:r=48000:d=6" -c:v libx265 -preset ultrafast -x265-params log-level=error \
  -pix_fmt yuv420p10le -tag:v hvc1 -c:a aac -b:a 96k -shortest "$work/piece-4k.mp4"
ffmpeg -nostdin -v error -y -stream_loop -1 -i "$work/piece-4k.mp4" -t "$seconds" -c copy "$work/talk-4k-hevc10.mp4"
for pair in $(seq "${PAIRS:-1}"); do
    for setting in application earlier; do
        echo "== the allocator as the $setting settings have it (pair $pair)"
        TALVIAN_BENCH_ALLOCATOR=$setting "$bench" "$presses" "$work/talk.m4a" "$seconds" \
          "$work/talk-1080p.mp4" "$seconds" "$work/talk-4k-hevc10.mp4" "$seconds" 2>&1 |
          grep -v "propagateSizeHints\|^ALSA\|XDG_RUNTIME"
    done
done
