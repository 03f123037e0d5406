#!/usr/bin/env bash
# One command for the torture run: bench/torture/run.sh [path/to/tolvin] [--duration S] ...
# (bench/torture/run.sh --help lists the settings).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/torture.py" "$@"
