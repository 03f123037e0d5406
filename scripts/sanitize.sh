#!/usr/bin/env bash
# Builds with sanitizers into a folder of its own and runs tests there. Any
# report fails the test that caused it. Extra arguments go to ctest (e.g.
# -R store).
#
#   scripts/sanitize.sh [ctest args]
#       AddressSanitizer and UndefinedBehaviorSanitizer: everything, every
#       test (./build-sanitize unless TOLVIN_SANITIZE_DIR is set).
#   scripts/sanitize.sh --thread [ctest args]
#       ThreadSanitizer: everything, every test program (./build-tsan unless
#       TOLVIN_SANITIZE_DIR is set), linked against a libprotobuf built with
#       it (scripts/tsan-protobuf.sh, once, kept in <dir>-deps). Not part of
#       the ordinary test command: it is slow, and heavy to build.
#
# The check that `tolvin` links glibc alone is skipped: the sanitizers' own
# run-time libraries are linked dynamically.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-3}

if [[ ${1:-} == --thread ]]; then
  shift
  dir=${TOLVIN_SANITIZE_DIR:-build-tsan}
  # ThreadSanitizer builds run slowly and take much memory: two at a time
  # unless JOBS says otherwise.
  jobs=${JOBS:-2}
  # The same compilers for libprotobuf and for everything linked with it.
  cc=$(command -v "${CC:-cc}")
  cxx=$(command -v "${CXX:-c++}")
  deps=$(realpath -m "$dir-deps")
  JOBS=$jobs scripts/tsan-protobuf.sh "$deps" "$cc" "$cxx"
  # Asio brackets each handler with atomic fences, which ThreadSanitizer does
  # not model (g++ warns of each); its scheduler's mutex, which it does model,
  # already orders those hand-offs.
  flags="-fsanitize=thread -fno-omit-frame-pointer -DBOOST_ASIO_DISABLE_FENCED_BLOCK"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DTOLVIN_TEST_TIMEOUT=1200 \
    -DTOLVIN_PROTOBUF_PREFIX="$deps/prefix" -DTOLVIN_BUILD_BENCH=OFF
  cmake --build "$dir" -j "$jobs"
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 1200 \
    -E '^tolvin_links_glibc_only$' "$@"
  exit
fi

dir=${TOLVIN_SANITIZE_DIR:-build-sanitize}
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
