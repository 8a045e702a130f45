#!/usr/bin/env bash
# Figures of the running viewer, measured on the real programs:
#   launch to first frame (median of 5 launches), CPU while idle over 10 s, and 100,000 joint
#   commands streamed through `tolvay-send -` (commands per second until the viewer has handled
#   the last one, and its peak resident memory).
# Usage: bench/viewer-load.sh [BIN_DIR]   (default build/release/bin; needs tolvay, tolvay-send)
# Without a display it runs itself on a virtual X server.
set -euo pipefail
bin=$(cd "${1:-build/release/bin}" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$bin"
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
work=$(mktemp -d)
trap 'kill "${viewer:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

now() { date +%s%N; }
# Waits until the viewer's --stats output holds a line starting with $1; prints that line.
wait_for_line() {
  local line
  for _ in $(seq 1 3000); do
    line=$(grep -m1 "^$1" "$work/stats" 2>/dev/null || true)
    [ -n "$line" ] && { echo "$line"; return; }
    sleep 0.01
  done
  echo "viewer-load: the viewer never printed '$1'" >&2
  exit 1
}
# Starts the viewer ($viewer) and waits for its first frame ($launch_ms after the start).
start_viewer() {
  : >"$work/stats"
  local started frame
  started=$(now)
  "$bin/tolvay" --stats >"$work/stats" 2>/dev/null &
  viewer=$!
  frame=$(wait_for_line first-frame | awk '{print $2}')
  launch_ms=$(((frame - started) / 1000000))
}
stop_viewer() {
  kill "$viewer"
  wait "$viewer" 2>/dev/null || true
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

echo "Launch to first frame (ms), 5 launches:"
launches=()
for _ in 1 2 3 4 5; do
  start_viewer
  launches+=("$launch_ms")
  stop_viewer
done
echo "  ${launches[*]}  median $(printf '%s\n' "${launches[@]}" | sort -n | sed -n 3p)"

start_viewer
sleep 2
ticks=$(cpu_ticks "$viewer")
sleep 10
ticks=$(($(cpu_ticks "$viewer") - ticks))
hz=$(getconf CLK_TCK)
echo "Idle CPU over 10 s: $(awk -v t="$ticks" -v hz="$hz" 'BEGIN {printf "%.1f", 100 * t / hz / 10}') % of one core ($ticks ticks at $hz Hz)"
echo "Peak memory idle: $(peak_kb "$viewer") kB"

# 100,000 joint commands, cycling through the joint motors and through the values.
awk 'BEGIN {
  split("0 1 2 4 5 6 7 8 9 10 11 12 13 14 15 19 20 21", m, " ")
  for (i = 0; i < 100000; ++i) print m[i % 18 + 1], (i * 37) % 256
}' >"$work/commands"
sent_from=$(now)
"$bin/tolvay-send" - <"$work/commands"
sent_to=$(now)
handled=$(wait_for_line "commands 100000" | awk '{print $3}')
echo "100000 joint commands: sent in $(((sent_to - sent_from) / 1000000)) ms, handled after $(((handled - sent_from) / 1000000)) ms:" \
  "$(awk -v n=100000 -v ns=$((handled - sent_from)) 'BEGIN {printf "%.0f", n / (ns / 1e9)}') commands/s"
echo "Peak memory after the commands: $(peak_kb "$viewer") kB"
stop_viewer
