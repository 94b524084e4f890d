#!/bin/sh
# Builds the Debian package from build/ and checks its control fields; as root
# (CI), also installs it, starts the installed command as the menu would
# (tests/package/first_start.sh), and removes it again. A "students" package
# that was already installed is left alone and the install step skipped.
set -e
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || scripts/build.sh
(cd build && rm -f students_*.deb && cpack -G DEB >/dev/null)
deb=$(ls build/students_*.deb)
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
echo "package $deb: control fields as expected"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends

if [ "$(id -u)" -ne 0 ]; then echo "not root: the package is not installed"; exit 0; fi
if dpkg-query -W -f='${Status}' students 2>/dev/null | grep -q "install ok installed"; then
  echo "a students package is installed already: the install step is skipped"
  exit 0
fi
remove() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -q students >/dev/null; }
trap remove EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb" >/dev/null
tests/package/first_start.sh /usr/bin/students /usr/share/students/Tumbly.ASC
