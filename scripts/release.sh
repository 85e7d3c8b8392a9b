#!/usr/bin/env bash
# release.sh DIR [cmake options...]: configures (once) and builds the program the way
# the README's run command does: optimised, without unity (each source its own
# unit), without tests, benchmarks or fuzz replays. The test script builds the same
# with warnings as errors, so a green test run means the README's build works.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
./scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DDIVIVA_UNITY=OFF \
  -DDIVIVA_TESTS=OFF -DDIVIVA_BENCH=OFF -DDIVIVA_REPLAYS=OFF "$@"
