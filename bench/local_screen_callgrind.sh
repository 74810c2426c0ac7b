#!/bin/sh
# Instructions per input byte of the local-screen interpreter, as callgrind counts
# them: only what runs inside LocalScreen::LocalWrite is collected, so reading the
# files and resetting the screen do not count.
#
#   bench/local_screen_callgrind.sh [BUILD_DIR] [CORPUS_DIR_OR_FILE...]
#
# BUILD_DIR defaults to build; the corpus defaults as in local_screen_bench. The other
# arguments go to the bench as they are: --piece=12 counts a screen written the way
# one shown from a file arrives (times 12 for the interpreter's share of a block).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
[ $# -gt 0 ] && shift
bench="$build/local_screen_bench"
if [ ! -x "$bench" ]; then
  echo "no $bench; build it first (cmake --build $build)" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
  --toggle-collect='vornhalt::LocalScreen::LocalWrite*' \
  "$bench" --plain "$@" >"$out/stdout" 2>"$out/stderr" || {
  cat "$out/stderr" >&2
  exit 1
}
cat "$out/stdout"
bytes=$(sed -n 's/.* bytes \([0-9]*\) seconds.*/\1/p' "$out/stdout")
instr=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\).*/\1/p' "$out/stderr")
if [ -z "$bytes" ] || [ "$bytes" = 0 ] || [ -z "$instr" ]; then
  echo "nothing measured" >&2
  exit 1
fi
awk -v i="$instr" -v b="$bytes" \
  'BEGIN { printf "instructions %d bytes %d instructions/byte %.2f\n", i, b, i / b }'
