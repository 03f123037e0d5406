#!/usr/bin/env bash
# A user's clone has nothing beside it: clones the committed tree into an empty
# temporary folder and configures it there, so a build that reads anything outside
# its own tree fails here. Exits 77 (skipped) outside a git checkout.
set -euo pipefail
src=$1
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvin-clone.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
git clone --quiet --no-hardlinks "$src" "$scratch/tolvin"
# Only the clone's own folder: nothing named beside it may be read.
cmake -S "$scratch/tolvin" -B "$scratch/tolvin/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$scratch/configure.log" 2>&1 || {
  cat "$scratch/configure.log"
  echo "a fresh clone does not configure on its own"
  exit 1
}
echo "a fresh clone configures on its own"
