#!/bin/sh
# The installable package: installs a native build into a temporary prefix,
# then configures, builds and runs tests/package/consumer against it (found
# with find_package(zor), linked with zor::os). Prints "package: ok", or the
# log of the failing step and exits non-zero.
#
#   scripts/package_check.sh [build-dir]
#
# build-dir: a native build to install (built here as far as the install
# needs); without it the script configures its own, without tests, in
# build/package-native.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zor_package.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
log=$work/log

step() {
  what=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "package: $what failed" >&2
    exit 1
  fi
}

build=${1:-$root/build/package-native}
if [ ! -f "$build/CMakeCache.txt" ]; then
  step configure cmake --preset native -S "$root" -B "$build" -DOS_BUILD_TESTS=OFF -DOS_BUILD_BENCH=OFF
fi
step build cmake --build "$build" --target os folderprep language zorres
prefix=$work/prefix
step install cmake --install "$build" --prefix "$prefix"

# What another project gets: the library, the headers in their module
# folders, the package config, the programs and the tools.
libdir=$(dirname "$(find "$prefix" -name libos.a | head -n 1)")
for item in "$libdir/libos.a" "$libdir/cmake/zor/zorConfig.cmake" "$prefix/include/os/platform/ostypes.h" \
            "$prefix/include/os/cfg/os_coscfg.h" "$prefix/bin/folderprep" "$prefix/bin/language" \
            "$prefix/bin/zorres"; do
  if [ ! -e "$item" ]; then
    echo "package: $item is not installed" >&2
    exit 1
  fi
done
# Nothing of the library's insides: implementation and backend headers stay out.
if find "$prefix/include" -name '*impl.h' -o -name '*platform.h' | grep -q .; then
  echo "package: internal headers are installed" >&2
  exit 1
fi

consumer=$work/consumer
step "consumer configure" cmake -S "$root/tests/package/consumer" -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix"
step "consumer build" cmake --build "$consumer"
step "consumer run" "$consumer/consumer"
if ! grep -qx "consumer: ok" "$log"; then
  cat "$log" >&2
  echo "package: the consumer did not report ok" >&2
  exit 1
fi
echo "package: ok"
