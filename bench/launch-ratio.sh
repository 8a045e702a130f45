#!/usr/bin/env bash
# Launch to first frame of the viewer beside the launch floor (tolvay-launch-floor: the smallest
# Qt Widgets program with one OpenGL window), launched alternately in one run so that both meet
# the same load: `tolvay --stats` first in odd runs, the floor first in even runs. Each launch
# is timed from just before the program starts to the "first-frame" time it prints, then the
# program is closed. Mesa's on-disk shader cache lives in a fresh XDG_CACHE_HOME: one cold
# launch of each (empty cache) comes first and is reported apart; the runs after it are warm.
# Prints every run, the medians and the ratio tolvay ÷ floor (run by run, median).
#
# Usage: bench/launch-ratio.sh [--runs N] [--out FILE] [BIN_DIR]
#   --runs N    number of warm runs of each program (default 5)
#   --out FILE  also write one tab-separated line per launch into FILE
#   BIN_DIR     where tolvay and tolvay-launch-floor are (default build/release/bin)
# Without a display it runs itself on a virtual X server.
set -euo pipefail
source "$(dirname "$0")/viewer-script-start.sh" "$@"
trap 'kill "${program_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CACHE_HOME"
[ -x "$bin/tolvay-launch-floor" ] || { echo "launch-ratio: no $bin/tolvay-launch-floor" >&2; exit 1; }

# Launches one program ($1: tolvay or floor) and sets $launch_ms and $main_ms from its
# "first-frame <realtime ns> ns (<ms> ms after main)" line. The line is awaited on a pipe,
# blocked in `read`: polling a file for it would start processes meanwhile, whose CPU time the
# program being timed would miss.
launch() {
  local command=("$bin/tolvay" --stats) line="" text started
  [ "$1" = floor ] && command=("$bin/tolvay-launch-floor")
  rm -f "$work/stats"
  mkfifo "$work/stats"
  started=$(date +%s%N)
  "${command[@]}" >"$work/stats" 2>/dev/null &
  program_pid=$!
  while IFS= read -r -t 30 text; do
    if [[ $text == first-frame* ]]; then
      line=$text
      break
    fi
  done <"$work/stats"
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  [ -n "$line" ] || { echo "launch-ratio: $1 never printed its first frame" >&2; exit 1; }
  launch_ms=$(awk -v s="$started" '{printf "%.1f", ($2 - s) / 1e6}' <<<"$line")
  main_ms=$(sed -n 's/.*(\([0-9.]*\) ms after main).*/\1/p' <<<"$line")
  # Let the closed window's resources go before the next launch.
  sleep 0.3
}

printf 'run\tprogram\tcache\tlaunch_ms\tmain_ms\n' >"$work/runs"
record() { printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$launch_ms" "$main_ms" >>"$work/runs"; }
for program in tolvay floor; do
  launch "$program"
  record 0 "$program" cold
  echo "Cold (empty shader cache): $program first frame ${launch_ms} ms after launch (${main_ms} ms after main)"
done
for run in $(seq "$runs"); do
  order="tolvay floor"
  [ $((run % 2)) -eq 0 ] && order="floor tolvay"
  report="Run $run:"
  for program in $order; do
    launch "$program"
    record "$run" "$program" warm
    report+=" $program ${launch_ms} ms (${main_ms} after main);"
  done
  echo "$report"
done
[ -z "$out" ] || cp "$work/runs" "$out"

awk -F'\t' 'NR > 1 && $3 == "warm" { t[$1, $2] = $4; runs[$1] = 1 }
  function median(a, n,   i, j, x) {
    for (i = 2; i <= n; ++i) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; --j) a[j + 1] = a[j]; a[j + 1] = x }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    n = 0
    for (r in runs) { ++n; v[n] = t[r, "tolvay"]; f[n] = t[r, "floor"]; q[n] = t[r, "tolvay"] / t[r, "floor"] }
    printf "Medians of %d warm runs: tolvay %.1f ms, floor %.1f ms; tolvay / floor %.2f (run by run)\n",
      n, median(v, n), median(f, n), median(q, n)
  }' "$work/runs"
