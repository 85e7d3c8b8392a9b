#!/usr/bin/env bash
# readmerun.sh PROGRAM: runs the conversions of the README's first command (the
# sample scene text to a DEZ 7 file and back), taken from the README itself, with the
# given scenebridge in a scratch folder. It fails unless both runs succeed, each
# writes its file and the scene text written back has as many records as the sample.
# Only the program differs from what the README runs: the test script's build of it,
# made the way the run command makes it.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "$1")
line=$(grep -m 1 '^    \./scripts/run\.sh ' README.md) || { echo "readmerun: no run command in README.md" >&2; exit 1; }
# Both commands of the line, each with the program in place of the script or the
# built program it names.
command=$(sed -E -e 's#^ +##' -e 's#\./scripts/run\.sh #"$program" #' \
  -e 's#\./build/release/scenebridge #"$program" #' <<<"$line")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ln -s "$PWD/testdata" "$scratch/testdata"
(cd "$scratch" && eval "$command")
for output in sample.dez sample.txt; do
  if [ ! -s "$scratch/$output" ]; then
    echo "readmerun: the README's command wrote no $output" >&2
    exit 1
  fi
done
# The way back keeps every record of the sample: as many lines as it has.
input=$(grep -o -m 1 'testdata/[^ ]*' <<<"$line")
if [ "$(wc -l <"$input")" != "$(wc -l <"$scratch/sample.txt")" ]; then
  echo "readmerun: $input came back with $(wc -l <"$scratch/sample.txt") lines instead of $(wc -l <"$input")" >&2
  exit 1
fi
echo "README conversion: $(stat -c %s "$scratch/sample.dez") bytes of DEZ 7, $(wc -l <"$scratch/sample.txt") lines of scene text"
