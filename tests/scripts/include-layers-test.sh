#!/usr/bin/env bash
# scripts/include-layers on small trees made here: folders that include downwards and link what
# they include pass; a circle, an include of a folder the targets do not link, and OpenGL in a
# folder of data each fail and are named; the project's own tree passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # check DESCRIPTION EXPECTED_EXIT EXPECTED_TEXT TREE
  local code=0
  "$root/scripts/include-layers" --root "$4" >"$work/out" 2>&1 || code=$?
  if [ "$code" != "$2" ] || ! grep -qF -- "$3" "$work/out"; then
    echo "FAILED: $1 (exit $code, wanted $2 and \"$3\"):" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  fi
}
# tree NAME: Source/Low (nothing), Source/High including and linking Low.
tree() {
  local t=$work/$1
  mkdir -p "$t/Source/Low" "$t/Source/High" "$t/app"
  echo 'add_library(Low STATIC low.cpp)' >"$t/Source/Low/CMakeLists.txt"
  printf '#pragma once\n' >"$t/Source/Low/Low.h"
  printf '#include "Low/Low.h"\n' >"$t/Source/Low/low.cpp"
  printf 'add_library(High STATIC high.cpp)\ntarget_link_libraries(High PUBLIC Low)\n' >"$t/Source/High/CMakeLists.txt"
  printf '#pragma once\n#include "Low/Low.h"\n' >"$t/Source/High/High.h"
  printf '#include "High/High.h"\n#include <vector>\n#include "nowhere/Missing.h"\n' >"$t/Source/High/high.cpp"
  echo "$t"
}

t=$(tree clean)
check "folders that include downwards" 0 "Source/High  -> Source/Low" "$t"
check "folders that include downwards" 0 "no circle among the folders" "$t"

t=$(tree circle)
printf '#include "High/High.h"\n' >>"$t/Source/Low/low.cpp"
check "a circle" 1 "include each other in a circle: Source/High Source/Low" "$t"
check "a circle names the include" 1 "Source/Low -> Source/High: Source/Low/low.cpp:2" "$t"

t=$(tree unlinked)
printf 'add_library(High STATIC high.cpp)\n' >"$t/Source/High/CMakeLists.txt"
check "an include of a folder not linked" 1 \
  "Source/High includes from Source/Low, which its CMake targets do not link: Source/High/High.h:2" "$t"

t=$(tree transitive)
mkdir -p "$t/Source/Top"
printf 'add_library(Top STATIC top.cpp)\ntarget_link_libraries(Top PRIVATE High)\n' >"$t/Source/Top/CMakeLists.txt"
printf '#include "Low/Low.h"  // through High\n' >"$t/Source/Top/top.cpp"
check "a folder linked through another" 0 "Source/Top   -> Source/Low" "$t"

t=$(tree opengl)
mkdir -p "$t/Source/Mesh"
printf '#include <GL/gl.h>\n' >"$t/Source/Mesh/Draw.cpp"
check "OpenGL in a folder of data" 1 "Source/Mesh/Draw.cpp:1 includes OpenGL in a folder of data" "$t"

check "this project's tree" 0 "no circle among the folders" "$root"

[ "$failures" = 0 ] && echo "include-layers: every case as expected"
exit "$failures"
