#!/usr/bin/env bash
# Figures of the running viewer, measured on the real programs. Each run launches a fresh
# viewer and measures, in order: launch to first frame, CPU while idle over 10 s with the CPU
# time per frame the viewer reports meanwhile (--stats), peak resident memory so far, then
# 100,000 joint commands streamed through `tolvay-send -` (commands per second until the viewer
# has handled the last one) and the peak resident memory after them.
# Prints every run and the medians.
#
# Usage: bench/viewer-load.sh [--runs N] [--out FILE] [BIN_DIR]
#   --runs N    number of runs (default 5)
#   --out FILE  also write one tab-separated line per run into FILE
#   BIN_DIR     where tolvay and tolvay-send are (default build/release/bin)
# Without a display it runs itself on a virtual X server.
set -euo pipefail
source "$(dirname "$0")/viewer-script-start.sh" "$@"
trap 'kill "${viewer:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

commands=100000
idle_seconds=10
now() { date +%s%N; }
# The viewer's --stats output arrives on a pipe and is kept in $work/stats as it is read. The
# waits block in `read`: polling a file would start processes meanwhile, whose CPU time the
# viewer being measured would miss.
# Reads the output up to a line starting with $1 and prints that line.
wait_for_line() {
  local text
  while IFS= read -r -t 60 -u "$from_viewer" text; do
    echo "$text" >>"$work/stats"
    [[ $text == "$1"* ]] && { echo "$text"; return; }
  done
  echo "viewer-load: the viewer never printed '$1'" >&2
  exit 1
}
# Reads what the viewer has written so far.
read_output() {
  local text
  while IFS= read -r -t 0.05 -u "$from_viewer" text; do echo "$text" >>"$work/stats"; done
}
# Starts the viewer ($viewer) and waits for its first frame: $launch_ms after the start,
# $main_ms after the viewer's main() began.
start_viewer() {
  : >"$work/stats"
  rm -f "$work/pipe"
  mkfifo "$work/pipe"
  local started line
  started=$(now)
  "$bin/tolvay" --stats >"$work/pipe" 2>/dev/null &
  viewer=$!
  exec {from_viewer}<"$work/pipe"
  # "first-frame <realtime ns> ns (<ms> ms after main)"
  line=$(wait_for_line first-frame)
  launch_ms=$((($(awk '{print $2}' <<<"$line") - started) / 1000000))
  main_ms=$(sed -n 's/.*(\([0-9.]*\) ms after main).*/\1/p' <<<"$line")
}
stop_viewer() {
  kill "$viewer"
  wait "$viewer" 2>/dev/null || true
  exec {from_viewer}<&-
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

# The joint commands, cycling through the joint motors and through the values.
awk -v n=$commands 'BEGIN {
  split("0 1 2 4 5 6 7 8 9 10 11 12 13 14 15 19 20 21", m, " ")
  for (i = 0; i < n; ++i) print m[i % 18 + 1], (i * 37) % 256
}' >"$work/commands"
hz=$(getconf CLK_TCK)

printf 'run\tcommands\tidle_s\tlaunch_ms\tmain_ms\tidle_cpu_percent\tpeak_idle_kb\tsent_ms\thandled_ms\tcommands_per_s\tpeak_after_kb\tframe_cpu_ms\tframe_interval_ms\n' >"$work/runs"
for run in $(seq "$runs"); do
  start_viewer
  sleep 2
  ticks=$(cpu_ticks "$viewer")
  sleep $idle_seconds
  ticks=$(($(cpu_ticks "$viewer") - ticks))
  idle=$(awk -v t="$ticks" -v hz="$hz" -v s=$idle_seconds 'BEGIN {printf "%.1f", 100 * t / hz / s}')
  read_output
  # "frame-time <n> frames: <cpu> ms CPU, <apart> ms apart", the last one of the idle period.
  frame=$(grep '^frame-time' "$work/stats" | tail -n 1 || true)
  frame_cpu=$(awk '{print $4}' <<<"$frame")
  frame_apart=$(awk '{print $7}' <<<"$frame")
  peak_idle=$(peak_kb "$viewer")

  sent_from=$(now)
  "$bin/tolvay-send" - <"$work/commands"
  sent_to=$(now)
  handled=$(wait_for_line "commands $commands " | awk '{print $3}')
  rate=$(awk -v n=$commands -v ns=$((handled - sent_from)) 'BEGIN {printf "%.0f", n / (ns / 1e9)}')
  peak_after=$(peak_kb "$viewer")
  stop_viewer

  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$run" $commands $idle_seconds "$launch_ms" "$main_ms" "$idle" "$peak_idle" \
    $(((sent_to - sent_from) / 1000000)) $(((handled - sent_from) / 1000000)) "$rate" "$peak_after" "$frame_cpu" "$frame_apart" >>"$work/runs"
  echo "Run $run: first frame ${launch_ms} ms after launch (${main_ms} ms after main); idle CPU ${idle} % of one core" \
    "over ${idle_seconds} s (${frame_cpu} ms CPU per frame, ${frame_apart} ms apart); $commands joint commands sent in $(((sent_to - sent_from) / 1000000)) ms, handled after" \
    "$(((handled - sent_from) / 1000000)) ms: $rate commands/s; peak memory ${peak_idle} kB idle, ${peak_after} kB after"
done
[ -z "$out" ] || cp "$work/runs" "$out"

# Median of column $1 over the runs.
median() { awk -F'\t' -v c="$1" 'NR > 1 {print $c}' "$work/runs" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "Medians of $runs runs:"
printf '  %-24s %s\n' "launch to first frame" "$(median 4) ms ($(median 5) ms after main)" \
  "CPU while idle" "$(median 6) % of one core over ${idle_seconds} s" \
  "frame while idle" "$(median 12) ms CPU, $(median 13) ms apart" \
  "$commands joint commands" "$(median 10) commands/s (handled after $(median 9) ms)" \
  "peak memory" "$(median 7) kB idle, $(median 11) kB after the commands"
