#!/usr/bin/env bash
# Installs the dependencies, then proves that what the README builds and runs works,
# that every source and header compiles on its own, and runs the whole test suite once:
# - the program built as the README's run command builds it (optimised, the library
#   in unity, scripts/release.sh), with warnings as errors, and the README's first
#   conversion (the sample scene text to DEZ 7 and back) run with it;
# - the benchmarks' sources and the headers no source includes first, each alone,
#   checked by GCC with warnings as errors, generating no code (scripts/alonecheck.sh);
# - every source of the libFuzzer build (fuzz targets, library, program) compiled with
#   clang, warnings as errors, generating no code;
# - a build under AddressSanitizer + UndefinedBehaviorSanitizer (warnings as errors
#   too; the test sources themselves under AddressSanitizer only) in which every
#   source is its own unit and every test runs: each test program whole, and the test
#   cases that touch process-wide state each in a process of its own.
# Between them every source and header compiles alone at least once: the library,
# program, test sources and fuzz replays in the sanitizer build, the benchmarks and
# headers in the check. The benchmarks are not built here (it keeps the run within its
# time); every build of your own builds them.
# Each step prints its wall and CPU time. The run fails when the tests leave a file
# in the source tree or change one (build/ is ignored): the tree's state after the
# tests must equal its state before them, which for a clean checkout is an empty
# `git status --porcelain`. It fails too when they leave anything in the fresh
# temporary folder they run with (TMPDIR and FLTMPDIR point there), and names it.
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

# What git sees of the tree (status, and the content of changed and untracked files).
tree_state() {
  git status --porcelain --untracked-files=all
  git diff HEAD --binary
  git ls-files --others --exclude-standard -z | xargs -0 -r sha256sum
}
tree_before=$(tree_state)

step "program built as the README builds it" ./scripts/release.sh build/program -DDIVIVA_WERROR=ON

step "README conversion" ./scripts/readmerun.sh build/program/scenebridge

step "benchmark sources and headers alone" ./scripts/alonecheck.sh build/alone '/bench/'

step "clang check" ./scripts/clangcheck.sh build/clang

# Tests compiled without optimisation (on a precompiled header) keep the sanitizer
# build short as the code grows. Without optimisation the library costs little more
# without unity than with it (its units spread evenly over the cores), and each of
# its sources then compiles alone.
step "sanitizer build" ./scripts/build.sh build/sanitizer -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DDIVIVA_WERROR=ON -DDIVIVA_SANITIZE=ON -DDIVIVA_BENCH=OFF -DDIVIVA_UNITY=OFF \
  -DDIVIVA_TESTS_PER_CASE=OFF -DDIVIVA_TEST_PCH=ON

# The tests run with a temporary folder of their own (the FL library's too), which
# they must leave as empty as they found it: a file left there is a test that leaves
# scratch behind.
test_tmp=$(mktemp -d)
# Open to other users, as the system's own temporary folder is: a test that runs the
# program as an ordinary user reaches its scratch folder through it.
chmod 0755 "$test_tmp"
trap 'rm -rf "$test_tmp"' EXIT
step "tests under the sanitizers" env TMPDIR="$test_tmp" FLTMPDIR="$test_tmp" \
  bash -c "cd build/sanitizer && ctest --output-on-failure -j $jobs"
left=$(cd "$test_tmp" && find . -mindepth 1 | sort)
if [ -n "$left" ]; then
  echo "== the tests left files in their temporary folder:" >&2
  head -50 <<<"$left" >&2
  exit 1
fi

tree_after=$(tree_state)
if [ "$tree_before" != "$tree_after" ]; then
  echo "== the tests changed the source tree:" >&2
  diff <(echo "$tree_before") <(echo "$tree_after") | head -50 >&2 || true
  exit 1
fi
