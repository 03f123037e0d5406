#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks use.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev rapidjson-dev libyaml-cpp-dev libtomlplusplus-dev libcli11-dev
  liblmdb-dev libprotobuf-dev protobuf-compiler libre2-dev
  libboost-dev zlib1g-dev libminizip-dev libssl-dev
  libcurl4
  clang libclang-rt-14-dev
  hyperfine python3
  # systemd-analyze checks the per-user unit the installer writes; useradd
  # makes the scratch users of the privilege and install tests.
  systemd passwd
)

# node and npm run the OTLP interoperability test's independent decoder; a
# machine that already has them (from any source) keeps its own.
if ! command -v npm >/dev/null; then packages+=(nodejs npm); fi

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
