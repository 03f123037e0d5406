#!/usr/bin/env bash
# Installs the independent OTLP decoder (@opentelemetry/otlp-transformer,
# pinned with integrity hashes in package-lock.json) into $1 for the
# interoperability test. Install scripts are not run. Fails loudly when npm
# or its registry cannot be reached, so the test never passes by skipping.
set -euo pipefail
dest=$1
here="$(cd "$(dirname "$0")" && pwd)"
pkg="$dest/node_modules/@opentelemetry/otlp-transformer/package.json"
if [ -f "$pkg" ] && cmp -s "$here/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "otlp interop: npm is not installed; cannot install @opentelemetry/otlp-transformer" >&2
  exit 1
fi
mkdir -p "$dest"
cp "$here/package.json" "$here/package-lock.json" "$dest/"
if ! npm ci --prefix "$dest" --ignore-scripts --no-audit --no-fund --loglevel=error; then
  echo "otlp interop: npm ci failed; is the npm registry reachable?" >&2
  exit 1
fi
