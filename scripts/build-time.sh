#!/usr/bin/env bash
# Measures what CI pays: a clean configure, build and test run into a scratch build folder,
# without a compiler cache (CI starts from a fresh clone). Prints the wall time, the summed
# step time from .ninja_log, the lines of C++ under src/ and tests/, seconds per thousand
# lines and the ten slowest steps.
#
#   scripts/build-time.sh [JOBS]          (default: nproc)
#   taskset -c 0,1 scripts/build-time.sh 2
#
# Extra CMake arguments go in TOLVIN_BUILD_TIME_CMAKE_ARGS; the scratch folder is removed
# afterwards unless TOLVIN_BUILD_TIME_KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvin-build-time.XXXXXX")
# Like a clone's build folder, others may enter it: end-to-end tests run the built programs as
# a scratch user.
chmod 755 "$scratch"
if [ "${TOLVIN_BUILD_TIME_KEEP:-0}" != 1 ]; then trap 'rm -rf "$scratch"' EXIT; fi
export CCACHE_DISABLE=1

now() { date +%s.%N; }
start=$(now)
# shellcheck disable=SC2086
cmake -S . -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVIN_CCACHE=OFF \
  ${TOLVIN_BUILD_TIME_CMAKE_ARGS:-} >"$scratch/configure.log"
configured=$(now)
cmake --build "$scratch" -j "$jobs" >"$scratch/build.log" || { tail -50 "$scratch/build.log"; exit 1; }
built=$(now)
test_rc=0
ctest --test-dir "$scratch" -j "$jobs" --timeout 600 --output-on-failure >"$scratch/test.log" || test_rc=$?
tested=$(now)
tail -3 "$scratch/test.log"

lines=$(find src tests \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) \
  -print0 | xargs -0 cat | wc -l)
awk -v start="$start" -v configured="$configured" -v built="$built" -v tested="$tested" \
    -v lines="$lines" -v jobs="$jobs" '
  BEGIN { FS = "\t" }
  /^#/ { next }
  {
    # One line per output: a step with several outputs is counted once, by its command hash,
    # under the name of its first output.
    if (!($5 in step)) name[$5] = $4
    step[$5] = ($2 - $1) / 1000.0
  }
  END {
    for (s in step) { sum += step[s]; n++ }
    wall = tested - start
    printf "jobs:               %d\n", jobs
    printf "configure:          %7.1f s\n", configured - start
    printf "build:              %7.1f s\n", built - configured
    printf "test:               %7.1f s\n", tested - built
    printf "wall:               %7.1f s (%dm%02ds)\n", wall, int(wall / 60), int(wall) % 60
    printf "summed steps:       %7.1f s over %d steps (.ninja_log)\n", sum, n
    printf "lines of C++:       %7d (src/ and tests/)\n", lines
    printf "wall per 1k lines:  %7.2f s\n", wall / (lines / 1000.0)
    printf "steps per 1k lines: %7.2f s\n", sum / (lines / 1000.0)
    print "slowest steps:"
    for (s in step) printf "%9.1f s  %s\n", step[s], name[s] | "sort -rn | head -10"
  }' "$scratch/.ninja_log"
exit "$test_rc"
