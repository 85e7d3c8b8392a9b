#!/usr/bin/env bash
# clangcheck.sh DIR: compiles every source of the libFuzzer build (library, program
# and fuzz targets) with clang, warnings as errors, checking
# syntax and semantics and instantiating templates but generating no code: GCC and
# clang disagree on some C++, and this keeps the fuzz targets building with clang at
# a fraction of the cost of building them. Nothing is linked.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG= \
    -DDIVIVA_FUZZ=ON -DDIVIVA_TESTS=OFF -DDIVIVA_BENCH=OFF -DDIVIVA_WERROR=ON -DDIVIVA_UNITY=ON >/dev/null
fi
# The build's own compile commands, each made to stop after the checks: no object
# file and no dependency file.
ninja -C "$dir" -t commands | grep -- ' -c ' |
  sed -E -e 's/ -MD -MT [^ ]+ -MF [^ ]+//' -e 's/ -o [^ ]+ -c / -fsyntax-only /' |
  (cd "$dir" && xargs -d '\n' -n 1 -P "$(nproc)" sh -c)
