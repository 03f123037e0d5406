#!/usr/bin/env bash
# Installs, builds and runs the main job: the daemon in the foreground against
# a local home (./build/home unless TOLVIN_HOME is set). Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
home="${TOLVIN_HOME:-$PWD/build/home}"
mkdir -p "$home"
exec ./build/tolvin daemon --home "$home"
