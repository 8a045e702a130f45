#!/usr/bin/env bash
# tests/support/run-on-xvfb with an X server that ignores SIGTERM (a stand-in Xvfb first on
# PATH, which reports display 99 and then never ends by itself): the command still runs with
# DISPLAY set, the wrapper still ends within seconds with the command's status, and the server
# is gone, killed after the bounded wait.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/Xvfb" <<'FAKE'
#!/bin/sh
trap '' TERM
echo $$ >"$FAKE_XVFB_PID"
echo 99 >&3
exec sleep 600
FAKE
chmod +x "$work/Xvfb"
export FAKE_XVFB_PID=$work/pid

started=$(date +%s)
status=0
# The output goes to a file: the shell waits for the wrapper, not for whoever holds a pipe.
PATH="$work:$PATH" timeout -k 5 30 "$root/tests/support/run-on-xvfb" sh -c 'echo "$DISPLAY"; exit 3' >"$work/output" || status=$?
took=$(($(date +%s) - started))
output=$(cat "$work/output")
failures=0
[ "$output" = ":99" ] || { echo "FAILED: the command saw DISPLAY '$output', not ':99'" >&2; failures=1; }
[ "$status" -eq 3 ] || { echo "FAILED: the wrapper exited $status, not the command's 3" >&2; failures=1; }
# 5 s of grace, then SIGKILL; the limit leaves room for a loaded machine.
[ "$took" -le 20 ] || { echo "FAILED: the wrapper took $took s" >&2; failures=1; }
server=$(cat "$FAKE_XVFB_PID")
if kill -0 "$server" 2>/dev/null; then
  echo "FAILED: the server $server is still running" >&2
  kill -KILL "$server"
  failures=1
fi
# The server holds none of the test's standard streams: one left behind when the wrapper itself
# is killed outright (as a runner may end a test) keeps no reader of the test's output waiting.
rm -f "$FAKE_XVFB_PID"
PATH="$work:$PATH" TMPDIR="$work" "$root/tests/support/run-on-xvfb" sh -c 'echo $$ >"$0"; exec sleep 30' "$work/command" \
  <"$work/output" >"$work/output" 2>&1 &
wrapper=$!
for _ in $(seq 1 200); do [ -s "$FAKE_XVFB_PID" ] && [ -s "$work/command" ] && break; sleep 0.05; done
server=$(cat "$FAKE_XVFB_PID")
for fd in 0 1; do
  held=$(readlink "/proc/$server/fd/$fd" || true)
  [ "$held" = /dev/null ] || { echo "FAILED: the server's descriptor $fd is $held, not /dev/null" >&2; failures=1; }
done
kill -KILL "$wrapper" "$server" "$(cat "$work/command")" 2>/dev/null || true
wait "$wrapper" 2>/dev/null || true
[ "$failures" -eq 0 ] && echo "run-on-xvfb: a server that ignores SIGTERM was ended after $took s"
exit "$failures"
