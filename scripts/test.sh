#!/usr/bin/env bash
# Installs the dependencies, then builds everything twice and runs the whole test
# suite once:
# - an optimised build (library and program) with warnings as errors;
# - a build under AddressSanitizer + UndefinedBehaviorSanitizer (warnings as
#   errors too; the test sources themselves under AddressSanitizer only) in which
#   every test runs: each test program whole, and the test cases that touch
#   process-wide state each in a process of its own;
# and compiles every source of the libFuzzer build (fuzz targets, library, program)
# with clang, warnings as errors, generating no code. The benchmarks are not built
# here (it keeps the run within its time); every build of your own builds them.
# Each step prints its wall and CPU time. The run fails when the tests leave a file
# in the source tree or change one (build/ is ignored): the tree's state after the
# tests must equal its state before them, which for a clean checkout is an empty
# `git status --porcelain`.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TIMEFORMAT="%R s wall, %U s user, %S s system"

step() {
  echo "== $1"
  shift
  time "$@"
}

# Unity builds of the library, and tests compiled without optimisation (on a
# precompiled header) keep the run short as the code grows.
# What git sees of the tree (status, and the content of changed and untracked files).
tree_state() {
  git status --porcelain --untracked-files=all
  git diff HEAD --binary
  git ls-files --others --exclude-standard -z | xargs -0 -r sha256sum
}
tree_before=$(tree_state)

step "optimised build" ./scripts/build.sh build/test -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DDIVIVA_WERROR=ON \
  -DDIVIVA_TESTS=OFF -DDIVIVA_BENCH=OFF -DDIVIVA_REPLAYS=OFF -DDIVIVA_UNITY=ON

step "clang check" ./scripts/clangcheck.sh build/clang

step "sanitizer build" ./scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DDIVIVA_WERROR=ON -DDIVIVA_SANITIZE=ON -DDIVIVA_BENCH=OFF -DDIVIVA_UNITY=ON \
  -DDIVIVA_TESTS_PER_CASE=OFF -DDIVIVA_TEST_PCH=ON

step "tests under the sanitizers" bash -c "cd build/asan && ctest --output-on-failure -j $jobs"

tree_after=$(tree_state)
if [ "$tree_before" != "$tree_after" ]; then
  echo "== the tests changed the source tree:" >&2
  diff <(echo "$tree_before") <(echo "$tree_after") | head -50 >&2 || true
  exit 1
fi
