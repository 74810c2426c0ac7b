#!/bin/sh
# cmake --install into a scratch DESTDIR: the programs in bin/, executable; the
# sample door directory in share/vornhalt/door/, byte for byte, RETURN.BAT still
# executable (the door starts it).
#   install_test.sh BUILD_DIR SOURCE_DIR [PROGRAM...]
set -eu
build=$1 source=$2
shift 2
dest=$(mktemp -d /tmp/vh_install_XXXXXX)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr/local >/dev/null
fail=0
for program in "$@"; do
  [ -x "$dest/usr/local/bin/$program" ] || { echo "bin/$program missing or not executable"; fail=1; }
done
door="$dest/usr/local/share/vornhalt/door"
diff -r "$source/door" "$door" || { echo "share/vornhalt/door differs from door/"; fail=1; }
[ -x "$door/RETURN.BAT" ] || { echo "share/vornhalt/door/RETURN.BAT is not executable"; fail=1; }
exit $fail
