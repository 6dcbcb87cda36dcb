#!/usr/bin/env bash
# Builds the command-line host and runs the main job, examples/quickstart.toml, on the simulated
# programmer: four sockets programmed, verified and read back. The results go to out/quickstart/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target nandprog
./build/default/tools/nandprog/nandprog run examples/quickstart.toml
