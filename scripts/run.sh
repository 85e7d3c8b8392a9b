#!/usr/bin/env bash
# Installs the dependencies, builds scenebridge and runs it.
# With no arguments it shows the usage line; any arguments go to scenebridge.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/release.sh build/release
status=0
./build/release/scenebridge "$@" || status=$?
exit $status
