#!/bin/sh
# cmake --install into a scratch DESTDIR: the programs in bin/, executable; the
# sample door directory in share/vornhalt/door/, byte for byte, RETURN.BAT still
# executable (the door starts it); the manual pages, rendered without a warning; the
# licence where Debian wants it.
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
for page in vornhalt vornhalt-start vornhalt-monitor; do
  file="$dest/usr/local/share/man/man6/$page.6.gz"
  if [ ! -f "$file" ]; then echo "man6/$page.6.gz missing"; fail=1; continue; fi
  if command -v man >/dev/null 2>&1; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page.6: $warnings"; fail=1; }
    LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$file" 2>/dev/null | grep -q "EXIT STATUS" ||
      { echo "$page.6 renders no EXIT STATUS section"; fail=1; }
  fi
done
doc="$dest/usr/local/share/doc/vornhalt"
grep -q "Permission is hereby granted" "$doc/copyright" 2>/dev/null ||
  { echo "share/doc/vornhalt/copyright lacks the licence"; fail=1; }
[ -f "$doc/changelog.gz" ] || { echo "share/doc/vornhalt/changelog.gz missing"; fail=1; }
exit $fail
