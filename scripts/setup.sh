#!/usr/bin/env bash
# Makes a Debian machine ready to build and test the project: compilers for
# Linux and for Windows (mingw-w64, both word sizes), wine64 to run the
# Windows tests, GoogleTest sources, Google Benchmark, spdlog (a peer of the
# log benchmark), pugixml, expat and tinyxml2 (peers of the XML benchmark),
# libbz2 and lbzip2 (peers of the compression benchmark), bsdtar, tar and the
# bzip2 program tar runs (peers of the package benchmark; the library never
# links or runs any of them), clang for the fuzzers, clang-format for the
# layout check, and the CUPS scheduler and
# client library that the print tests start a private server of (without the
# printing system's recommended extras). Installs only what is missing, so a
# second run is quick.
#
#   scripts/setup.sh            everything the tests need
#   scripts/setup.sh --native   only what a native build of the programs needs
set -euo pipefail

native_packages=(cmake ninja-build ccache g++)
all_packages=("${native_packages[@]}" googletest libbenchmark-dev libspdlog-dev libpugixml-dev libexpat1-dev
  libtinyxml2-dev libbz2-dev lbzip2 libarchive-tools tar bzip2 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine64 clang libclang-rt-14-dev clang-format file)
# Installed without their recommendations: the print tests need the scheduler
# alone, not discovery, colour management or USB printing.
lean_packages=(cups-daemon libcups2)

packages=("${all_packages[@]}")
lean=("${lean_packages[@]}")
[[ "${1:-}" == "--native" ]] && packages=("${native_packages[@]}") && lean=()

missing=()
missing_lean=()
for package in "${packages[@]}" "${lean[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" && continue
  if [[ " ${lean[*]} " == *" $package "* ]]; then missing_lean+=("$package"); else missing+=("$package"); fi
done

if ((${#missing[@]} + ${#missing_lean[@]})); then
  echo "setup: installing ${missing[*]} ${missing_lean[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null ||
      { echo "setup: run as root (or install sudo) to install ${missing[*]} ${missing_lean[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  if ((${#missing[@]})); then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  if ((${#missing_lean[@]})); then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing_lean[@]}" >/dev/null
  fi
fi

# The first wine run creates its prefix (several seconds); do it once here.
if [[ "${1:-}" != "--native" && ! -d "${WINEPREFIX:-$HOME/.wine}" ]]; then
  echo "setup: creating the wine prefix"
  WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
fi
echo "setup: ready"
