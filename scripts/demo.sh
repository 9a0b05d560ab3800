#!/usr/bin/env bash
# The main job, natively and without root: builds folderprep, runs
# `folderprep Zodo` with its data folders redirected into a sandbox folder,
# and prints the tree it leaves there.
#
#   scripts/demo.sh [brand]
set -euo pipefail
cd "$(dirname "$0")/.."
brand=${1:-Zodo}

bash scripts/setup.sh --native
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DOS_BUILD_TESTS=OFF -DOS_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo --target folderprep -j2 >/dev/null

sandbox=$PWD/build/sandbox
rm -rf "$sandbox"
mkdir -p "$sandbox"
# The override profile puts the root of the data tree into the sandbox.
printf '[main]\nroot=%s\n' "$sandbox" >"$sandbox.ini"

echo "\$ ZOR_OVERRIDEINI=$sandbox.ini folderprep $brand"
ZOR_OVERRIDEINI="$sandbox.ini" build/demo/programs/folderprep "$brand"
echo "exit code: $?"
echo "tree left in $sandbox (mode, then the folder):"
(cd "$sandbox" && find . -mindepth 1 -printf '%M %p\n' | sort -k2 | sed 's| \./| |')
echo "(end of tree)"
