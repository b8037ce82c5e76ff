#!/bin/sh
# What the allocator's settings cost the window while a user reviews: ↓ through the pauses of a
# 30-minute sound-only project (360 pauses) and of a 1080p H.264 video, with the allocator as the
# application sets it, as it was set before (every block of 128 KiB or more mapped on its own) and
# with glibc's own behaviour (nothing set), the three in turn in every round, their order rotated.
# Prints each run's figures, then for each the median over the rounds and, round by round, the
# median ratio to the earlier setting and to nothing set (goal: the page faults and the repaint of
# the window's thread at the level of nothing set). The memory they give back is review-memory.sh's.
# Usage: bench/allocator-review.sh [build folder] [rounds] [presses]   (default: build, 5, 20)
set -eu
build=${1:-build}
rounds=${2:-5}
presses=${3:-20}
bench="$build/bin/bench/allocator-review"
[ -x "$bench" ] || { echo "build first: cmake --build --preset default ($bench missing)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/talvian-allocator-review.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
echo "making a 30-minute sound-only source and a 60 s 1080p video…" >&2
ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=220:r=48000:d=1800" -c:a aac -b:a 96k "$work/long.m4a"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
  -f lavfi -i "sine=f=220:r=48000:d=60" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 96k \
  -shortest "$work/talk.mp4"
set -- application earlier none
for round in $(seq "$rounds"); do
    for setting in "$@"; do
        TALVIAN_BENCH_ALLOCATOR=$setting "$bench" "$work/long.m4a" 1800 360 "$work/talk.mp4" 60 "$presses" \
            2>/dev/null | sed "s/^/$setting $round /" | tee -a "$work/figures.txt"
    done
    # The next round starts with the next setting.
    set -- "$2" "$3" "$1"
done
python3 - "$work/figures.txt" <<'PY'
import collections, statistics, sys
runs = collections.defaultdict(dict)
for line in open(sys.argv[1]):
    words = line.split()
    setting, number, project = words[0], int(words[1]), words[2]
    runs[(project, setting)][number] = {words[i]: float(words[i + 1]) for i in range(3, len(words), 2)}
def median(values):
    values = list(values)
    return statistics.median(values) if values else float("nan")
def ratio(project, key, reference):
    ours, theirs = runs[(project, "application")], runs[(project, reference)]
    return median(ours[n][key] / theirs[n][key] for n in ours if n in theirs and theirs[n][key] > 0)
print("medians over the rounds; ratios: application ÷ earlier, application ÷ none, taken round by round")
for project in ("sound", "video"):
    for key in runs[(project, "application")][1]:
        figures = "  ".join(f"{s} {median(r[key] for r in runs[(project, s)].values()):8.2f}"
                            for s in ("application", "earlier", "none"))
        print(f"{project:5} {key:15} {figures}  ratios {ratio(project, key, 'earlier'):.2f} "
              f"{ratio(project, key, 'none'):.2f}")
PY
