#!/usr/bin/env bash
# release.sh DIR [cmake options...]: configures (once) and builds the program the way
# the README's run command does: optimised, the library compiled in a few large units
# (unity: the fastest full build), without tests, benchmarks or fuzz replays. The test
# script builds the same with warnings as errors, so a green test run means the
# README's build works; it compiles every source on its own elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
./scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DDIVIVA_UNITY=ON \
  -DDIVIVA_TESTS=OFF -DDIVIVA_BENCH=OFF -DDIVIVA_REPLAYS=OFF "$@"
