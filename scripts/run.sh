#!/usr/bin/env bash
# Installs, builds and runs the main job: the daemon in the foreground against
# a local home (./build/home unless TOLVIN_HOME is set). Ctrl-C stops it.
# Only the program is built here; scripts/test.sh builds the tests and
# benchmarks as well.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "run: installing the Debian packages the build needs (scripts/install-deps.sh)"
bash scripts/install-deps.sh
echo "run: configuring ./build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "run: building ./build/tolvin (the program alone; the tests are built by scripts/test.sh)"
cmake --build build --target tolvin
home="${TOLVIN_HOME:-$PWD/build/home}"
mkdir -p "$home"
echo "run: starting the daemon for $home (Ctrl-C stops it)"
exec ./build/tolvin daemon --home "$home"
