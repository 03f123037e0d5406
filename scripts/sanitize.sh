#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# its own folder (./build-sanitize unless TOLVIN_SANITIZE_DIR is set) and runs
# the whole test suite there. Any report fails the test that caused it.
# Extra arguments go to ctest (e.g. -R store).
#
# The check that `tolvin` links glibc alone is skipped: the sanitizers' own
# run-time libraries are linked dynamically.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${TOLVIN_SANITIZE_DIR:-build-sanitize}
jobs=${JOBS:-3}
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DTOLVIN_TEST_TIMEOUT=1200
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 1200 \
  -E '^tolvin_links_glibc_only$' "$@"
