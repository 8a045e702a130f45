#!/usr/bin/env bash
# SMD reading on the shapes that once grew quadratic or memory-hungry (bench/SMDLinearBench.cpp),
# at 1x, 2x and 4x: the benchmark's times, then the peak resident memory of a whole
# `tolvay-smd info` process reading each generated text (the padded-frames text with the frame
# limit the benchmark uses, 4 bytes per input byte). Each text is read `runs` times.
#
# Usage: bench/smd-linear.sh [--runs N] [--out DIR] [BIN_DIR]
#   --runs N   repetitions (default 5)
#   --out DIR  where linear.json, linear-memory.tsv and the texts go (default a temporary folder)
#   BIN_DIR    where tolvay-bench and tolvay-smd are (default build/release/bin)
set -euo pipefail
runs=5
out=""
bin=build/release/bin
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2 && shift ;;
    --out) out=$2 && shift ;;
    -h | --help) sed -n '2,10p' "$0" | cut -c3- && exit 0 ;;
    -*) echo "smd-linear: unknown option $1" >&2 && exit 2 ;;
    *) bin=$1 ;;
  esac
  shift
done
if [ -z "$out" ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out/linear-texts"
TOLVAY_BENCH_SMD_DIR="$out/linear-texts" "$bin/tolvay-bench" --benchmark_filter=SMDLinear \
  --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true --benchmark_out="$out/linear.json"
python3 - "$bin/tolvay-smd" "$out/linear-texts" "$runs" "$out/linear-memory.tsv" <<'PYTHON'
import os, resource, subprocess, sys

tool, texts, runs, target = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
# A fresh interpreter per run, so that its children's peak is that one process's.
probe = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, "
         "stderr=subprocess.DEVNULL); print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
with open(target, "w") as out:
    out.write("file\tbytes\trun\tpeak_kb\n")
    for name in sorted(os.listdir(texts)):
        path = os.path.join(texts, name)
        size = os.path.getsize(path)
        command = [tool, "info", path]
        if name.startswith("padded-frames"):
            command += ["--max-frame-bytes", str(4 * size)]
        for run in range(runs):
            peak = int(subprocess.run([sys.executable, "-c", probe] + command, capture_output=True, text=True).stdout)
            out.write(f"{name}\t{size}\t{run}\t{peak}\n")
            print(f"smd-linear: {name} {size} bytes, peak {peak / 1024:.1f} MiB (limit {30 * size / 2**20 + 32:.1f} MiB)")
PYTHON
