#!/usr/bin/env bash
# Builds the command-line host and runs the main job on the built-in simulated programmer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target nandprog
./build/default/tools/nandprog/nandprog info
