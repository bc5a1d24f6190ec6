#!/usr/bin/env bash
# bench/run.sh [IDLE_SECONDS]: builds the release programs in build-bench/ and
# prints every benchmark figure. The caller waits IDLE_SECONDS (60) at the
# command prompt for the CPU figure; a smaller number makes a quick run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
idle=${1:-60}

mkdir -p "$build"
log="$build/bench-build.log"
# No -Werror here: g++ 12 at -O3 warns falsely (-Wrestrict) inside std::string.
if ! { cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEX_WERROR=OFF &&
       cmake --build "$build" --target varnex rankgen door_bench rankgen_bench journal_bench together_bench lockwait_bench league_bench; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "bench/run.sh: the build failed; the whole log is in $log" >&2
  exit 1
fi

echo "Varnex benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), Linux $(uname -r)"
echo "programs: release build ($(grep -m1 CMAKE_CXX_COMPILER: "$build/CMakeCache.txt" | cut -d= -f2-), -O3) in $build"
echo
"$build/bench/door_bench" --varnex "$build/varnex" --data "$top/data" --idle "$idle"
"$build/bench/rankgen_bench" --rankgen "$build/rankgen"
"$build/bench/journal_bench"
"$build/bench/together_bench"
"$build/bench/lockwait_bench"
"$build/bench/league_bench" --varnex "$build/varnex"
