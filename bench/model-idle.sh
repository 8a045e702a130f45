#!/usr/bin/env bash
# CPU of the viewer at rest with a large user's model beside the built-in figure: a URDF arm of
# 30 links, each a sphere mesh of 2,738 triangles (246,420 vertices in all, 8,214 per link), and
# the figure, each in a fresh viewer measured over 10 s of idling after 2 s to settle.
# Prints every run (percent of one core, and the CPU time per frame the viewer reports) and the
# medians.
#
# Usage: bench/model-idle.sh [--runs N] [--out FILE] [BIN_DIR]
#   --runs N    number of runs (default 5)
#   --out FILE  also write one tab-separated line per run and model into FILE
#   BIN_DIR     where tolvay is (default build/release/bin)
# Without a display it runs itself on a virtual X server.
set -euo pipefail
source "$(dirname "$0")/viewer-script-start.sh" "$@"
trap 'kill "${viewer:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

python3 - "$work" "$(dirname "$0")/model-load.py" <<'PYTHON'
import importlib.machinery, sys, types
from pathlib import Path
folder = Path(sys.argv[1])
(folder / "meshes").mkdir()
loader = importlib.machinery.SourceFileLoader("model_load", sys.argv[2])
models = types.ModuleType(loader.name)
models.__file__ = loader.path
loader.exec_module(models)
lines = ['<robot name="arm">']
for k in range(30):
    models.write_stl(folder / "meshes" / f"link{k}.stl", rings=37, segments=37, outward_normals=True)
    lines.append(f'  <link name="link{k}"><visual><geometry><mesh filename="meshes/link{k}.stl"/></geometry>'
                 f'<material name="grey"><color rgba="0.5 0.5 0.55 1"/></material></visual></link>')
    if k:
        lines.append(f'  <joint name="joint{k}" type="revolute"><parent link="link{k-1}"/><child link="link{k}"/>'
                     f'<origin xyz="0 0 0.06"/><axis xyz="0 1 0"/><limit lower="-1.5" upper="1.5" effort="1" velocity="1"/></joint>')
lines.append("</robot>")
(folder / "arm.urdf").write_text("\n".join(lines) + "\n")
PYTHON

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
printf 'run\tmodel\tidle_cpu_percent\tframe_cpu_ms\n' >"$work/runs"
for run in $(seq "$runs"); do
  for model in figure arm.urdf; do
    arguments=(--stats)
    [ "$model" = figure ] || arguments+=(--model "$work/$model")
    "$bin/tolvay" "${arguments[@]}" >"$work/stats" 2>/dev/null &
    viewer=$!
    sleep 2
    ticks=$(cpu_ticks "$viewer")
    sleep 10
    ticks=$(($(cpu_ticks "$viewer") - ticks))
    kill "$viewer"
    wait "$viewer" 2>/dev/null || true
    percent=$(awk -v t="$ticks" -v hz="$hz" 'BEGIN { printf "%.1f", 100 * t / hz / 10 }')
    frame=$(awk '/^frame-time/ { v = $4 } END { print v }' "$work/stats")
    printf '%s\t%s\t%s\t%s\n' "$run" "$model" "$percent" "$frame" | tee -a "$work/runs"
  done
done
for model in figure arm.urdf; do
  awk -F'\t' -v m="$model" '$2 == m { print $3 }' "$work/runs" | sort -n |
    awk -v m="$model" '{ v[NR] = $1 } END { printf "median %s: %s %% of a core\n", m, v[int((NR + 1) / 2)] }'
done
[ -z "$out" ] || cp "$work/runs" "$out"
