#!/usr/bin/env bash
# Builds libprotobuf with ThreadSanitizer, once, into a folder kept beside the
# ThreadSanitizer build, so that the code reached through protobuf (reflection,
# parsing, serialisation, arenas) is checked too. Debian's libprotobuf.a is not
# instrumented: nothing inside it would be seen, and its map-field reflection
# crashed when linked into instrumented code.
#
#   scripts/tsan-protobuf.sh <folder> <C compiler> <C++ compiler>
#
# The source is the one Debian 12 builds its package from (same version as the
# protoc and headers installed, Debian's patches applied), fetched by
# `apt-get source` through a sources list and apt state of its own under
# <folder>/apt: the machine's apt configuration is neither read nor changed.
# The library and its headers land in <folder>/prefix. A stamp there names the
# source, the compilers and the flags; while it matches, nothing is done again.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 <folder> <C compiler> <C++ compiler>" >&2
  exit 2
fi
mkdir -p "$1"
deps=$(cd "$1" && pwd)
cc=$2
cxx=$3
jobs=${JOBS:-4}
((jobs > 4)) && jobs=4

package=protobuf
version=3.21.12-3+deb12u1
upstream=3.21.12
flags="-fsanitize=thread -fno-omit-frame-pointer"
prefix=$deps/prefix
stamp=$prefix/stamp
want=$(printf '%s\n' "$package $version" "$flags" \
  "$(command -v "$cc") $("$cc" --version | head -n1)" \
  "$(command -v "$cxx") $("$cxx" --version | head -n1)")
if [[ -f $stamp && $(<"$stamp") == "$want" && -f $prefix/lib/libprotobuf.a ]]; then
  exit 0
fi
echo "tsan-protobuf: building $package $version with ThreadSanitizer in $deps" >&2
started=$SECONDS

# apt, confined to $deps/apt: its own sources list (source packages only,
# checked against Debian's archive keyring), lists, caches and configuration.
apt=$deps/apt
mkdir -p "$apt/etc/apt.conf.d" "$apt/etc/preferences.d" "$apt/etc/sources.list.d" \
  "$apt/etc/trusted.gpg.d" "$apt/state/lists/partial" "$apt/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
  for suite in bookworm bookworm-updates; do
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main"
  done
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
} >"$apt/etc/sources.list"
apt_opts=(
  -o "Dir::Etc=$apt/etc"
  -o "Dir::Etc::SourceList=$apt/etc/sources.list"
  -o "Dir::Etc::SourceParts=$apt/etc/sources.list.d"
  -o "Dir::Etc::Parts=$apt/etc/apt.conf.d"
  -o "Dir::Etc::PreferencesParts=$apt/etc/preferences.d"
  -o "Dir::Etc::TrustedParts=$apt/etc/trusted.gpg.d"
  -o "Dir::State=$apt/state"
  -o "Dir::State::Lists=$apt/state/lists"
  -o "Dir::Cache=$apt/cache"
  # Downloads go to a folder this user owns; apt's own sandbox user may not
  # be able to write there.
  -o "APT::Sandbox::User=$(id -un)"
)

src=$deps/src
tree=$src/$package-$upstream
if [[ ! -f $src/.unpacked ]]; then
  rm -rf "$src"
  mkdir -p "$src"
  apt-get "${apt_opts[@]}" -q update
  # `apt-get source` unpacks with dpkg-source, which applies Debian's patches.
  (cd "$src" && apt-get "${apt_opts[@]}" -q source --only-source "$package=$version")
  [[ -f $tree/CMakeLists.txt ]] || {
    echo "tsan-protobuf: $tree has no CMakeLists.txt after apt-get source" >&2
    exit 1
  }
  touch "$src/.unpacked"
fi

# Only the libraries: protoc stays Debian's (the same version). C++17 is what
# Debian's g++ 12 builds its package with, so the headers mean the same in both.
build=$deps/build
cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_STANDARD=17 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_INSTALL_LIBDIR=lib -Dprotobuf_BUILD_SHARED_LIBS=OFF \
  -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
  -Dprotobuf_BUILD_LIBPROTOC=OFF -Dprotobuf_WITH_ZLIB=ON
cmake --build "$build" -j "$jobs" --target libprotobuf
rm -rf "$prefix"
cmake --install "$build" --component protobuf-headers
cmake --install "$build" --component libprotobuf
printf '%s\n' "$want" >"$stamp"
echo "tsan-protobuf: built in $((SECONDS - started)) s: $prefix/lib/libprotobuf.a" >&2
