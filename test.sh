#!/usr/bin/env bash
# Builds and tests everything, warnings as errors:
#   1. g++: build, then every test (those labelled slow in the background);
#   2. clang++ with the fuzz targets, AddressSanitizer and UndefinedBehavior-
#      Sanitizer: build (the clang warning check), every test again under the
#      sanitizers (the fuzz corpora included), then each fuzz target briefly.
# FUZZ_SECONDS sets the fuzzing time per target (default 5; 0 skips it).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-5}
start=$SECONDS

section() { printf '\n=== %s (%ds)\n' "$1" $((SECONDS - start)); }

section "g++ build"
gcc_dir="$top/build-test-g++"
cmake -S "$top" -B "$gcc_dir" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DVARNEX_WERROR=ON >/dev/null
cmake --build "$gcc_dir" -j "$jobs"

# The tests that wait real minutes run in the background beside the rest.
slow_pids=()
slow_logs=()
# A run that fails early does not leave them behind.
trap 'for pid in "${slow_pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
start_slow() {
  local log="$1/slow-tests.log"
  ctest --test-dir "$1" --output-on-failure -j 3 -L slow >"$log" 2>&1 &
  slow_pids+=($!)
  slow_logs+=("$log")
}

section "g++ tests"
start_slow "$gcc_dir"
ctest --test-dir "$gcc_dir" --output-on-failure -j "$jobs" -LE slow

section "clang++ build with sanitizers and fuzz targets"
clang_dir="$top/build-test-clang++"
cmake -S "$top" -B "$clang_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVARNEX_WERROR=ON -DVARNEX_FUZZ=ON >/dev/null
cmake --build "$clang_dir" -j "$jobs"

section "clang++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start_slow "$clang_dir"
ctest --test-dir "$clang_dir" --output-on-failure -j "$jobs" -LE slow

if [ "$fuzz_seconds" -gt 0 ]; then
  section "fuzz targets, ${fuzz_seconds}s each"
  "$top/tools/fuzz.sh" -j "$jobs" -b "$clang_dir" "$fuzz_seconds"
fi

section "the slow tests"
for i in "${!slow_pids[@]}"; do
  if ! wait "${slow_pids[$i]}"; then
    cat "${slow_logs[$i]}"
    exit 1
  fi
  tail -n 3 "${slow_logs[$i]}"
done

section "all passed"
