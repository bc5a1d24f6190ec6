#!/usr/bin/env bash
# fuzz.sh [-j JOBS] [-b BUILD_DIR] SECONDS [TARGET...]
# Runs every fuzz target (or the ones named) for SECONDS each, JOBS targets
# at a time (default 1). Each target grows a working corpus in
# BUILD_DIR/fuzz-work/<target>/corpus, started from the seeds in
# fuzz/corpus/<target>; a finding is written to BUILD_DIR/fuzz-work/<target>/
# as crash-*, leak-*, timeout-* or oom-*, and makes the script fail.
# The build is the clang one with -DVARNEX_FUZZ=ON (default: build-fuzz).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=1
build="$top/build-fuzz"
while getopts "j:b:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
seconds=${1:?usage: fuzz.sh [-j JOBS] [-b BUILD_DIR] SECONDS [TARGET...]}
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$top"/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

run_one() {
  local name=$1 work="$build/fuzz-work/$1"
  local bin="$build/fuzz/fuzz_$name"
  [ -x "$bin" ] || { echo "fuzz: $bin is missing (configure with -DVARNEX_FUZZ=ON and clang++)"; return 1; }
  mkdir -p "$work/corpus"
  # A hang is an input that runs for 10 seconds; memory is bounded at 2 GB.
  if (cd "$work" && "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/" corpus "$top/fuzz/corpus/$name" >"$work/log" 2>&1); then
    local last
    last=$(grep -E '^#[0-9]+' "$work/log" | tail -1)
    echo "fuzz $name: ${seconds}s, no finding: $last"
  else
    echo "fuzz $name: FINDING (log: $work/log)"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$work/log" | head -5
    return 1
  fi
}

status=0
running=0
pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
