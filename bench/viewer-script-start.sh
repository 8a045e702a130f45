# The start shared by the benchmark scripts that run the viewer (sourced by them, with their
# arguments): reads --runs N (default 5), --out FILE and BIN_DIR (default build/release/bin),
# prints the script's header comment for --help, runs the script again on a virtual X server
# when there is no display, and sets `runs`, `out`, `bin` (absolute) and `work` (a temporary
# folder; the script removes it in its own EXIT trap). Without an XDG_RUNTIME_DIR the viewer's
# runtime folder is one inside `work`.
name=$(basename "$0" .sh)
runs=5
out=""
bin_arg=build/release/bin
arguments=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2 && shift ;;
    --out) out=$2 && shift ;;
    -h | --help) awk 'NR > 1 && !/^#/ {exit} NR > 1 {print substr($0, 3)}' "$0" && exit 0 ;;
    -*) echo "$name: unknown option $1" >&2 && exit 2 ;;
    *) bin_arg=$1 ;;
  esac
  shift
done
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "${arguments[@]}"
fi
bin=$(cd "$bin_arg" && pwd)
work=$(mktemp -d)
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
