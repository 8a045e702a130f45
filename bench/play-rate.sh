#!/usr/bin/env bash
# Frames per second of `tolvay --play` rendering a recording headless into PNG files, at the
# window's view size (408x377) and at 1280x720. Each run plays a 10-second recording of joint,
# position and face commands at 30 frames per second (301 frames) and, to leave out start-up,
# the same recording cut to its first command (1 frame); the rate is
# (301 - 1) / (time of the long run - time of the short run). Prints every run and the medians.
#
# Usage: bench/play-rate.sh [--runs N] [--out FILE] [BIN_DIR]
#   --runs N    number of runs per size (default 5)
#   --out FILE  also write one tab-separated line per run into FILE
#   BIN_DIR     where tolvay is (default build/release/bin)
# Without a display it runs itself on a virtual X server.
set -euo pipefail
source "$(dirname "$0")/viewer-script-start.sh" "$@"
trap 'rm -rf "$work"' EXIT

# 10 s of motion: a joint, the position or the face changes every 33 ms.
python3 - "$work/long.txt" "$work/short.txt" <<'PYTHON'
import math, sys
lines = ["# tolvay recording started bench"]
motors = [1, 2, 4, 9, 10, 16, 19, 20, 22, 25]
for i in range(301):
    t = i * 10000 // 300
    motor = motors[i % len(motors)]
    lines.append(f"{t} {motor} {int(127 + 100 * math.sin(i / 15))}")
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
open(sys.argv[2], "w").write("\n".join(lines[:2]) + "\n")
PYTHON

play() { # size recording → seconds
  local start end
  rm -rf "$work/frames"
  start=$(date +%s%N)
  "$bin/tolvay" --play "$2" --frames "$work/frames" --size "$1" 2>/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

[ -n "$out" ] && printf 'size\tframes\tlong_us\tshort_us\tframes_per_s\n' >"$out"
for size in 408x377 1280x720; do
  rates=()
  for run in $(seq 1 "$runs"); do
    long=$(play "$size" "$work/long.txt")
    short=$(play "$size" "$work/short.txt")
    rate=$(python3 -c "print(f'{300 / (($long - $short) / 1e6):.1f}')")
    rates+=("$rate")
    echo "play-rate: $size run $run: 301 frames in $((long / 1000)) ms, start-up $((short / 1000)) ms, $rate frames/s"
    [ -n "$out" ] && printf '%s\t301\t%s\t%s\t%s\n' "$size" "$long" "$short" "$rate" >>"$out"
  done
  echo "play-rate: $size median $(printf '%s\n' "${rates[@]}" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }') frames/s"
done
