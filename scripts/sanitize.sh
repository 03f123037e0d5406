#!/usr/bin/env bash
# Builds with sanitizers into a folder of its own and runs tests there. Any
# report fails the test that caused it. Extra arguments go to ctest (e.g.
# -R store).
#
#   scripts/sanitize.sh [ctest args]
#       AddressSanitizer and UndefinedBehaviorSanitizer: everything, every
#       test (./build-sanitize unless TOLVIN_SANITIZE_DIR is set).
#   scripts/sanitize.sh --thread [ctest args]
#       ThreadSanitizer: the daemon-side tests below, where threads share
#       state (./build-tsan unless TOLVIN_SANITIZE_DIR is set). Not part of
#       the ordinary test command: it is slow, and heavy to build.
#
# The check that `tolvin` links glibc alone is skipped: the sanitizers' own
# run-time libraries are linked dynamically.
#
# ThreadSanitizer's blind spot: Debian's libprotobuf.a is built without it,
# so nothing inside the library is checked, and reflection over map fields
# crashes in that build (a SEGV in RepeatedPtrFieldBase::Clear while a map
# field is synced, as redactapply_test and eventpb_test show). What reaches
# events by reflection (the scrubber's walk, the event schema, the store's
# records and the pipeline that carries them) is therefore left out of this
# mode; the ordinary and the AddressSanitizer runs still test it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-3}

if [[ ${1:-} == --thread ]]; then
  shift
  dir=${TOLVIN_SANITIZE_DIR:-build-tsan}
  # ThreadSanitizer builds run slowly and take much memory: two at a time
  # unless JOBS says otherwise.
  jobs=${JOBS:-2}
  targets=(
    policy_test cloud_test control_test runspace_test runspace_wiring_test
    supervise_test supervisor_test health_test heartbeat_test lifecycle_test
    wedge_test scheduler_test log_test logfile_test backoff_test
  )
  flags="-fsanitize=thread -fno-omit-frame-pointer"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DTOLVIN_TEST_TIMEOUT=1200
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  # Only the GoogleTest cases ("Suite.Name") of the targets built here: the
  # other targets stand as placeholders named "<target>_NOT_BUILT", and the
  # script-driven tests (interop, demo, layout checks) are not the daemon's.
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 1200 -R '[.]' "$@"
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
