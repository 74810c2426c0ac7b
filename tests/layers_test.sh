#!/usr/bin/env bash
# The layers as the compiler sees them: with a target's include paths (one per line in
# <dirs folder>/<target>.dirs, written by CMake), a header of each folder of ours is
# preprocessed; it must be found exactly when the target's layer may use that folder.
# Usage: layers_test.sh <c++ compiler> <source dir> <dirs folder>
set -euo pipefail
cxx=$1 src=$2 dirs=$3

# What each target may include: folders, or single headers.
rules=(
  "vh_lowlevel      lowlevel"
  "vh_doorlib       lowlevel doorlib"
  "vh_game          lowlevel doorlib game"
  "vornhalt         lowlevel doorlib game"
  "vh_monitor       lowlevel monitor"
  "vornhalt-monitor lowlevel monitor"
  "start            launcher lowlevel/program_options.h"
  "vh_fakes         lowlevel tests/support/fakes"
)
folders=(lowlevel doorlib game monitor launcher tests/support/fakes tests/support)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# found <target> <header>: the header and all it includes are found.
found() {
  local flags=()
  while IFS= read -r dir; do
    [ -n "$dir" ] && flags+=("-I$dir")
  done < "$dirs/$1.dirs"
  printf '#include "%s"\n' "$2" > "$scratch/probe.cc"
  (cd "$scratch" && "$cxx" -std=c++20 -E "${flags[@]}" probe.cc -o /dev/null 2> "$scratch/err")
}

expect() {  # expect <target> <header> <yes|no>
  local got=yes
  if ! found "$1" "$2"; then
    got=no
    # Not found must mean the header itself, not one it includes.
    if ! grep -q "^probe.cc:1:.*$2" "$scratch/err"; then
      failures=$((failures + 1))
      echo "FAIL: $1 including $2:"; sed 's/^/  /' "$scratch/err"
      return
    fi
  fi
  if [ "$got" != "$3" ]; then
    failures=$((failures + 1))
    if [ "$3" = yes ]; then
      echo "FAIL: $1 cannot include $2:"; sed 's/^/  /' "$scratch/err"
    else
      echo "FAIL: $1 can include $2, a layer it must not use"
    fi
  fi
}

for rule in "${rules[@]}"; do
  read -r target allowed <<< "$rule"
  [ -s "$dirs/$target.dirs" ] || { echo "FAIL: no include paths for $target"; exit 1; }
  for folder in "${folders[@]}"; do
    # A header of the folder other than one allowed alone.
    header=
    for h in "$src/$folder"/*.h; do
      name=$folder/$(basename "$h")
      case " $allowed " in *" $name "*) continue ;; esac
      header=$name
      break
    done
    [ -n "$header" ] || { echo "FAIL: no header in $folder"; exit 1; }
    want=no
    case " $allowed " in *" $folder "*) want=yes ;; esac
    expect "$target" "$header" "$want"
  done
  for item in $allowed; do
    case $item in *.h) expect "$target" "$item" yes ;; esac
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures include rules broken"
  exit 1
fi
echo "every target sees its own layers and no other"
