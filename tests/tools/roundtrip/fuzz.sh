#!/usr/bin/env bash
# The long run of the settings round trip (roundtrip_test.cpp) under
# AddressSanitizer and UndefinedBehaviorSanitizer: every fixture of every
# tool mutated with seeds FIRST..FIRST+COUNT-1, one seed per process with a
# time-out of its own, so a hang or a sanitizer report names its seed.
#   tests/tools/roundtrip/fuzz.sh [count, default 200] [first seed, default 1000]
# TOLVIN_SANITIZE_DIR (default build-sanitize, shared with scripts/sanitize.sh)
# holds the build; PER_SEED_SECONDS (default 120) bounds one seed's run. A
# failing seed is printed with the test's output; its mutated file stands in
# the failure text, and a minimised copy belongs under fixtures/<tool>/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
dir="${TOLVIN_SANITIZE_DIR:-$root/build-sanitize}"
count="${1:-200}"
first="${2:-1000}"
per_seed="${PER_SEED_SECONDS:-120}"

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" -j "${JOBS:-3}" --target tool_settings_roundtrip_test
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

test_binary="$dir/tests/tools/roundtrip/tool_settings_roundtrip_test"
failed=0
# The fixtures themselves, and the names that do not decode, once.
if ! timeout "$per_seed" "$test_binary" --gtest_brief=1 \
    --gtest_filter='*Fixtures*:*NamesThatDoNotDecode*'; then
  failed=1
fi
for ((seed = first; seed < first + count; seed++)); do
  if ! TOLVIN_ROUNDTRIP_SEED=$seed TOLVIN_ROUNDTRIP_CASES=1 timeout "$per_seed" \
      "$test_binary" --gtest_brief=1 --gtest_filter='*Mutated*' >"$dir/roundtrip-seed.log" 2>&1; then
    echo "seed $seed failed (exit $?):"
    cat "$dir/roundtrip-seed.log"
    failed=1
  fi
done
if ((failed)); then
  echo "settings round trip: failures above"
  exit 1
fi
echo "settings round trip: seeds $first..$((first + count - 1)) passed under the sanitizers"
