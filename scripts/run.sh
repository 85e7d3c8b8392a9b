#!/usr/bin/env bash
# Installs the dependencies, builds scenebridge and runs it.
# With no arguments it shows the usage line; any arguments go to scenebridge.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DDIVIVA_TESTS=OFF -DDIVIVA_BENCH=OFF -DDIVIVA_REPLAYS=OFF
status=0
./build/release/scenebridge "$@" || status=$?
exit $status
