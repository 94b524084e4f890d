#!/bin/sh
# Builds the Debian package (scripts/package.sh) and checks it: its control
# fields, its documents, the hardening of its program, and lintian's verdict
# (no error or warning). As root (CI), also installs it, starts the installed
# command as the menu would (tests/package/first_start.sh), and removes it
# again. A "students" package that was already installed is left alone and
# the install step skipped. Extra arguments go to cmake's configure step.
set -e
cd "$(dirname "$0")/.."
scripts/install-packages.sh lintian binutils
deb=$(scripts/package.sh "$@")
field() { dpkg-deb -f "$deb" "$1"; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(field Package)" = students ] || fail "Package is $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
[ -n "$(field Version)" ] && [ -n "$(field Maintainer)" ] || fail "no Version or Maintainer"
# Run-time needs that shlibdeps cannot see, and a few that it must have found.
for dep in libsqliteodbc odbcinst libqt6svg6 libodbc2 libqt6widgets6 libboost-context; do
  field Depends | tr ',' '\n' | grep -q "^ *$dep" || fail "Depends lacks $dep: $(field Depends)"
done
field Recommends | grep -q odbc-postgresql || fail "Recommends lacks odbc-postgresql"
field Suggests | grep -q odbc-mariadb || fail "Suggests lacks odbc-mariadb"
for database in SQLite PostgreSQL MariaDB; do
  field Description | grep -q "$database" || fail "the description does not name $database"
done
echo "package $deb: control fields as expected"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends Suggests

tmp=$(mktemp -d /tmp/students-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
for f in usr/share/doc/students/copyright usr/share/doc/students/changelog.Debian.gz \
  usr/share/man/man1/students.1.gz; do
  [ -f "$tmp/root/$f" ] || fail "/$f is not in the package"
done
# The program as Debian's hardening flags build it.
program="$tmp/root/usr/libexec/students/students"
readelf -lW "$program" | grep -q GNU_RELRO || fail "the program has no RELRO segment"
readelf -dW "$program" | grep -q "FLAGS.*BIND_NOW" || fail "the program is not linked with bind now"
readelf -hW "$program" | grep -q "DYN (Position-Independent Executable" ||
  fail "the program is not position-independent"
readelf --dyn-syms -W "$program" | grep -q "__stack_chk_fail" ||
  fail "the program has no stack protector"
readelf --dyn-syms -W "$program" | grep -q "__[a-z]*_chk@" ||
  fail "the program calls no fortified function"
echo "program: relro, bind now, PIE, stack protector, fortified calls"

# Every tag, informational and pedantic ones too; an error or a warning fails.
lintian --info --pedantic --fail-on error,warning "$deb" || fail "lintian reports an error or a warning"
echo "lintian: no error or warning"

if [ "$(id -u)" -ne 0 ]; then echo "not root: the package is not installed"; exit 0; fi
if dpkg-query -W -f='${Status}' students 2>/dev/null | grep -q "install ok installed"; then
  echo "a students package is installed already: the install step is skipped"
  exit 0
fi
remove() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -q students >/dev/null; }
trap 'remove; rm -rf "$tmp"' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
tests/package/first_start.sh /usr/bin/students /usr/share/students/skel/Tumbly.ASC
