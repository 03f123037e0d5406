#!/usr/bin/env bash
# Builds the JSON reader's libFuzzer target with clang and runs it.
#   tests/json/fuzz/run.sh [seconds, default 60] [extra libFuzzer flags...]
# BUILD_DIR (default build-fuzz beside the sources) holds the clang build. New inputs the
# fuzzer finds go to a temporary folder; the seed corpus in corpus/ is only read.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="${BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true

# Undefined behaviour stops the run, except what ubsan.supp lists.
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer"
flags+=" -fno-sanitize-recover=undefined -fsanitize-recover=pointer-overflow"
export UBSAN_OPTIONS="suppressions=$here/ubsan.supp:print_stacktrace=1:halt_on_error=1"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTOLVIN_FUZZ=ON -DTOLVIN_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" >/dev/null
cmake --build "$build" --target json_decode_fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tests/json/fuzz/json_decode_fuzz" -max_total_time="$seconds" -max_len=65536 \
  -timeout=10 -rss_limit_mb=2048 "$@" "$work" "$here/corpus"
