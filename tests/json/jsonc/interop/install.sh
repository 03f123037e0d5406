#!/usr/bin/env bash
# Installs the independent JSON-with-comments parser (jsonc-parser, pinned
# with its integrity hash in package-lock.json) into $1 for the tests that
# read what the jsonc editor writes. Install scripts are not run. Without npm
# it installs nothing and says so (the tests then skip with that reason);
# with npm, a failed install fails loudly.
set -euo pipefail
dest=$1
here="$(cd "$(dirname "$0")" && pwd)"
pkg="$dest/node_modules/jsonc-parser/package.json"
if [ -f "$pkg" ] && cmp -s "$here/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "jsonc interop: npm is not installed; the tests that need jsonc-parser skip" >&2
  exit 0
fi
mkdir -p "$dest"
cp "$here/package.json" "$here/package-lock.json" "$dest/"
if ! npm ci --prefix "$dest" --ignore-scripts --no-audit --no-fund --loglevel=error; then
  echo "jsonc interop: npm ci failed; is the npm registry reachable?" >&2
  exit 1
fi
