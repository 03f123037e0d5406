#!/usr/bin/env bash
# Fails when the binary needs a shared library beyond glibc's own. libm is
# not allowed either: the hook's start-up pays for every library loaded.
set -euo pipefail
bin=$1
allowed='^(linux-vdso\.so|libc\.so|libpthread\.so|libdl\.so|librt\.so|ld-linux[-a-z0-9_]*\.so|/lib64/ld-linux)'
bad=$(ldd "$bin" | awk '{print $1}' | grep -v -E "$allowed" || true)
if [ -n "$bad" ]; then
  echo "tolvin links more than glibc:"; echo "$bad"; exit 1
fi
echo "ldd: glibc only"
