#!/usr/bin/env bash
# Builds everything with g++ and clang++ (warnings are errors) and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
for cxx in g++ clang++; do
  dir="$top/build-test-$cxx"
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DVARNEX_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
done
ctest --test-dir "$top/build-test-g++" --output-on-failure -j "$jobs"
