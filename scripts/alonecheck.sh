#!/usr/bin/env bash
# alonecheck.sh DIR [REGEX]: proves that sources and headers compile on their own,
# each in a unit of its own, with GCC and warnings as errors, checking syntax and
# semantics but generating no code. A unity build compiles several sources in one
# unit, where one source's includes can hide what another lacks; this check cannot
# be fooled that way. DIR is a build folder without unity and without a precompiled
# header (configured here when it has no build file yet).
# - Sources: every compile command of that build (library, program, tests,
#   benchmarks, fuzz replays) whose source path matches REGEX (an extended regular
#   expression; every source when it is missing), stopped after the checks. The
#   sources it leaves out must be compiled on their own elsewhere: the test script
#   compiles the library, the program, the test sources and the fuzz replays in its
#   sanitizer build.
# - Headers: a header that a library, program, benchmark or fuzz source includes
#   before anything else (its first preprocessor line) is compiled alone with that
#   source. Every other header under diviva/, converter/, components/ and fuzz/ is
#   compiled alone here (a unit holding only its #include), with the flags of the
#   converter's tests, which see every include folder and define the test settings
#   that test headers use.
# - Test sources: the sanitizer build of the test script compiles each alone, but on
#   a precompiled <gtest/gtest.h>. That hides nothing from a source that reaches the
#   header through its own includes; each test source must.
# Every failure is printed; the script fails when one unit does not compile.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
regex=${2:-.}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG= -DDIVIVA_WERROR=ON \
    -DDIVIVA_UNITY=OFF -DDIVIVA_TEST_PCH=OFF -DDIVIVA_TESTS=ON -DDIVIVA_TESTS_PER_CASE=OFF \
    -DDIVIVA_BENCH=ON -DDIVIVA_REPLAYS=ON >/dev/null
fi
top=$PWD
# The build's own compile commands, each made to stop after the checks: no object
# file and no dependency file. A unit whose output would come from ccache is not
# checked again, so ccache is left out.
commands=$(ninja -C "$dir" -t commands | grep -- ' -c ' |
  sed -E -e 's/ -MD -MT [^ ]+ -MF [^ ]+//' -e 's/ -o [^ ]+ -c / -fsyntax-only /' -e 's#^[^ ]*ccache ##')
status=0
{ grep -E -- " -fsyntax-only [^ ]*(${regex})" <<<"$commands" || true; } |
  (cd "$dir" && xargs -d '\n' -r -n 1 -P "$(nproc)" sh -c) || status=1

# Headers that a source other than a test includes first, written from the top.
sources=$(sed -E 's/.* -fsyntax-only //' <<<"$commands" | sed "s#^$top/##" | grep -v '/tests/')
first=$(for source in $sources; do
  grep -m 1 '^[[:space:]]*#' "$source" | sed -nE 's/^#include "([^"]+)"$/\1/p'
done | sort -u)
# The command of one converter test source, its source replaced by standard input.
template=$(grep -m 1 -E -- ' -fsyntax-only [^ ]*/converter/tests/[^ ]+\.cpp$' <<<"$commands" |
  sed -E 's/ -fsyntax-only [^ ]+$/ -fsyntax-only -x c++ -/' || true)
if [ -z "$template" ]; then
  echo "alonecheck: no compile command of a converter test in $dir" >&2
  exit 1
fi
find diviva converter components fuzz -name '*.h' | sort | comm -23 - <(echo "$first") |
  (cd "$dir" && TEMPLATE=$template xargs -d '\n' -r -n 1 -P "$(nproc)" sh -c \
    'printf "#include \"%s\"\n" "$1" | eval "$TEMPLATE" || { echo "== $1 does not compile alone" >&2; exit 1; }' header) ||
  status=1

# Which files reach <gtest/gtest.h>: those including it, then those including one of
# them (a quoted include names a path from the top or a file of the same folder).
reaching=$(find diviva converter components fuzz \( -name '*.h' -o -name '*.cpp' \) -print0 |
  xargs -0 grep -HoE '^#include ("[^"]+"|<gtest/gtest\.h>)' |
  awk -F ':#include ' '{
      target = $2
      if (target == "<gtest/gtest.h>") target = "GTEST"
      else {
        gsub(/"/, "", target)
        if (index(target, "/") == 0) { folder = $1; sub(/[^\/]*$/, "", folder); target = folder target }
      }
      from[NR] = $1; to[NR] = target
    }
    END {
      reach["GTEST"] = 1
      do {
        changed = 0
        for (i = 1; i <= NR; ++i)
          if ((to[i] in reach) && !(from[i] in reach)) { reach[from[i]] = 1; changed = 1 }
      } while (changed)
      for (f in reach) print f
    }' | sort)
missing=$(find diviva converter components -path '*/tests/*.cpp' | sort | comm -23 - <(echo "$reaching"))
if [ -n "$missing" ]; then
  echo "== test sources that do not reach <gtest/gtest.h> through their own includes:" >&2
  echo "$missing" >&2
  status=1
fi
exit $status
