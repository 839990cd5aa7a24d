#!/usr/bin/env bash
# Configures and builds the release tree, the one `make run` starts and the
# first test stages run: build/ unless BUILD_DIR names another, JOBS jobs
# (one per processor unless given).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
