#!/usr/bin/env bash
# scripts/ctest-summary on the logs of a real ctest run of a small project: a test that passes,
# one that fails, one skipped through its output (as GoogleTest's GTEST_SKIP is) and one skipped
# through its exit code. Skipped tests are named as skipped and counted apart, never as failed;
# lists left by an earlier run count for nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(summary NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
add_test(NAME fails COMMAND sh -c "echo the-reason-it-failed; exit 1")
add_test(NAME skips_by_output COMMAND sh -c "echo '[  SKIPPED ] no corpus'")
set_tests_properties(skips_by_output PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME skips_by_code COMMAND sh -c "exit 77")
set_tests_properties(skips_by_code PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null
logs=$work/build/Testing/Temporary
failures=0
expect() { # expect DESCRIPTION COMMAND...
  if ! "${@:2}"; then
    echo "FAILED: $1" >&2
    failures=$((failures + 1))
  fi
}

(cd "$work/build" && ctest >/dev/null 2>&1) && { echo "FAILED: ctest passed a failing test" >&2; exit 1; }
summary=$("$root/scripts/ctest-summary" "$logs")
printf '%s\n' "$summary" >"$work/summary"
expect "the failed test's output is shown" grep -q "^==== fails failed$" "$work/summary"
expect "with its reason" grep -q "^the-reason-it-failed$" "$work/summary"
expect "no skipped test is shown as failed" sh -c "! grep -q '^==== skips' '$work/summary'"
expect "the skipped tests are listed as skipped" \
  sh -c "sed -n '/^skipped (not failures):$/,/^\$/p' '$work/summary' | grep -q '^  skips_by_output$' &&
         sed -n '/^skipped (not failures):$/,/^\$/p' '$work/summary' | grep -q '^  skips_by_code$'"
expect "the failed list holds only the failure" \
  sh -c "[ \"\$(sed -n '/^failed:$/,\$p' '$work/summary' | sed 1d | grep '^  ')\" = '  fails' ]"
expect "the closing line counts each kind" \
  sh -c "[ \"\$(tail -n 1 '$work/summary')\" = 'ctest: 1 passed, 1 failed, 2 skipped' ]"

# A later run of the passing test alone: ctest leaves the earlier lists in place.
(cd "$work/build" && ctest -R '^passes$' >/dev/null 2>&1)
expect "stale lists count for nothing" \
  sh -c "[ \"\$('$root/scripts/ctest-summary' '$logs' | tail -n 1)\" = 'ctest: 1 passed, 0 failed, 0 skipped' ]"

if [ "$failures" -ne 0 ]; then
  echo "--- summary of the first run:" >&2
  cat "$work/summary" >&2
  exit 1
fi
echo "ctest-summary: all checks passed"
