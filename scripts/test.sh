#!/usr/bin/env bash
# Installs the dependencies, then builds and runs the whole test suite twice:
# an optimised build with warnings as errors, and a build under
# AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

./scripts/build.sh build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIVIVA_WERROR=ON
(cd build/test && ctest --output-on-failure -j "$jobs")

./scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DDIVIVA_WERROR=ON \
  -DDIVIVA_SANITIZE=ON -DDIVIVA_BENCH=OFF
(cd build/asan && ctest --output-on-failure -j "$jobs")
