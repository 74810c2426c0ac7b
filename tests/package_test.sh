#!/bin/sh
# The Debian package as a sysop gets it: lintian finds no error, dpkg installs it into
# a scratch root, the installed programs run there, and dpkg removes every file again.
#   package_test.sh PACKAGE.deb
# Skips (status 77) with the reason when dpkg or lintian is not there.
set -eu
deb=$1
for tool in dpkg dpkg-deb lintian; do
  command -v $tool >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$deb" ] || { echo "no package $deb"; exit 1; }
fail=0
lintian --fail-on error "$deb" || { echo "lintian reports errors"; fail=1; }

root=$(mktemp -d /tmp/vh_dpkg_root_XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/triggers"
: > "$root/var/lib/dpkg/status"
: > "$root/var/lib/dpkg/available"
# The scratch root has none of the libraries the package depends on; the host's serve.
dpk() { dpkg --root="$root" --force-depends --force-not-root --log=/dev/null "$@"; }
dpk --install "$deb" >/dev/null || { echo "dpkg --install failed"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
for program in vornhalt vornhalt-start vornhalt-monitor; do
  out=$("$root/usr/bin/$program" --version) || { echo "$program --version failed"; fail=1; }
  [ "$out" = "$program $version" ] || { echo "$program --version says '$out'"; fail=1; }
done
# A door directory made from the installed sample: the door runs from bin/ and
# answers a drop file it cannot find with its console message and a log line.
door=$(mktemp -d /tmp/vh_door_XXXXXX)
trap 'rm -rf "$root" "$door"' EXIT
cp -r "$root/usr/share/vornhalt/door/." "$door/"
(cd "$door" && "$root/usr/bin/vornhalt" nowhere/door.sys </dev/null >console.out 2>&1) ||
  { echo "the installed door did not end with status 0"; fail=1; }
grep -q "NOWHERE/DOOR.SYS not found" "$door/console.out" || { echo "no console message"; fail=1; }
grep -q "(nowhere/door.sys: No such file or directory)" "$door/VORNHALT.LOG" ||
  { echo "no log line for the missing drop file"; fail=1; }
dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' vornhalt | grep -q "install ok installed" ||
  { echo "dpkg does not list vornhalt as installed"; fail=1; }

dpk --purge vornhalt >/dev/null || { echo "dpkg --purge failed"; fail=1; }
left=$(find "$root" -mindepth 1 \( -path "$root/var" -o -path "$root/var/*" \) -prune -o -print)
[ -z "$left" ] || { echo "left after removal:"; echo "$left"; fail=1; }
[ $fail -eq 0 ] && echo "package $deb: lintian clean, installed, run and removed"
exit $fail
