#!/bin/sh
# Builds the Debian packages twice (scripts/package.sh: into build-deb/, then
# into a directory of its own) and checks them: the two builds byte for byte
# the same, the control fields, the documents and icons, the debug symbols,
# the hardening of the program, and lintian's verdict on the source and the
# binary packages (every tag, pedantic ones too: any tag that is not
# overridden fails). As root (CI), also installs the package, starts the
# installed command as the menu would (tests/package/first_start.sh), and
# purges it again. A "students" package that was already installed is left
# alone and the install step skipped.
set -e
cd "$(dirname "$0")/.."
scripts/install-packages.sh lintian binutils debhelper
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d /tmp/students-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
changes=$(scripts/package.sh)
again=$(scripts/package.sh "$tmp/again")
out=$(dirname "$changes")
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deb="$out/students_${version}_$arch.deb"
dbgsym="$out/students-dbgsym_${version}_$arch.deb"
upstream=${version%-*}
for f in "$deb" "$dbgsym" "$out/students_$version.dsc" "$out/students_$upstream.orig.tar.xz" \
  "$out/students_$version.debian.tar.xz"; do
  [ -f "$f" ] || fail "$(basename "$f") was not built"
  cmp -s "$f" "$(dirname "$again")/$(basename "$f")" || fail "two builds of $(basename "$f") differ"
done
echo "two builds: the same source and binary packages"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = students ] || fail "Package is $(field Package)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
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

dpkg-deb -x "$deb" "$tmp/root"
for f in usr/share/doc/students/copyright usr/share/doc/students/changelog.Debian.gz \
  usr/share/doc/students/README.md.gz usr/share/man/man1/students.1.gz \
  usr/share/icons/hicolor/scalable/apps/org.example.Students.svg; do
  [ -f "$tmp/root/$f" ] || fail "/$f is not in the package"
done
png=usr/share/icons/hicolor/256x256/apps/org.example.Students.png
file "$tmp/root/$png" | grep -q "PNG image data, 256 x 256" || fail "/$png: $(file -b "$tmp/root/$png")"
zcat "$tmp/root/usr/share/man/man1/students.1.gz" | grep -qx '\.I /usr/share/students/skel/Tumbly\.ASC' ||
  fail "the manual page does not name /usr/share/students/skel/Tumbly.ASC"
# The program as Debian's hardening flags build it, stripped, its symbols in
# the -dbgsym package under its build ID.
program="$tmp/root/usr/libexec/students/students"
readelf -lW "$program" | grep -q GNU_RELRO || fail "the program has no RELRO segment"
readelf -dW "$program" | grep -q "FLAGS.*BIND_NOW" || fail "the program is not linked with bind now"
readelf -hW "$program" | grep -q "DYN (Position-Independent Executable" ||
  fail "the program is not position-independent"
readelf --dyn-syms -W "$program" | grep -q "__stack_chk_fail" ||
  fail "the program has no stack protector"
readelf --dyn-syms -W "$program" | grep -q "__[a-z]*_chk@" ||
  fail "the program calls no fortified function"
readelf -SW "$program" | grep -q "\.debug_info" && fail "the program is not stripped"
id=$(readelf -nW "$program" | sed -n 's/.*Build ID: *\([0-9a-f]*\)/\1/p')
dpkg-deb -x "$dbgsym" "$tmp/dbgsym"
debug="$tmp/dbgsym/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug"
readelf -SW "$debug" 2>/dev/null | grep -q "\.debug_info" || fail "no debug symbols for build ID $id"
echo "program: relro, bind now, PIE, stack protector, fortified calls; symbols in the -dbgsym package"

lintian --info --pedantic --fail-on error,warning,info,pedantic "$changes" ||
  fail "lintian reports a tag on the source or binary packages"
echo "lintian: no tag on the source or binary packages"

if [ "$(id -u)" -ne 0 ]; then echo "not root: the package is not installed"; exit 0; fi
if dpkg-query -W -f='${Status}' students 2>/dev/null | grep -q "install ok installed"; then
  echo "a students package is installed already: the install step is skipped"
  exit 0
fi
purge() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -q students >/dev/null; }
trap 'purge; rm -rf "$tmp"' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
tests/package/first_start.sh /usr/bin/students /usr/share/students/skel/Tumbly.ASC
purge
trap 'rm -rf "$tmp"' EXIT
dpkg-query -W -f='${db:Status-Status}' students 2>/dev/null | grep -q "^installed" && fail "still installed after purge"
for f in /usr/bin/students /usr/libexec/students /usr/share/students /usr/share/doc/students; do
  [ ! -e "$f" ] || fail "$f is left after purge"
done
echo "install, first start and purge: passed"
