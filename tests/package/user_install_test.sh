#!/bin/sh
# Installs the build for one user (--prefix ~/.local), where the program's
# shipped data and the user's data directory share share/students: the first
# start copies the shipped Tumbly.ASC for the user, and installing again
# leaves the user's changed copy as it is. The manual page names the shipped
# copy in this install.
# Usage: user_install_test.sh CMAKE BUILD_DIR TUMBLY_ASC FIRST_START
set -eu
cmake=$1 build=$2 shipped=$3 first_start=$4
home=$(mktemp -d /tmp/students-user-install.XXXXXX)
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
install() { "$cmake" --install "$build" --prefix "$home/.local" >/dev/null; }
install
status=0
"$first_start" "$home/.local/bin/students" "$shipped" "$home" || status=$?
[ $status -eq 0 ] || exit $status
data="$home/.local/share/students"
[ "$(cat "$data/Tumbly.ASC")" = "the user's own text" ] || fail "the first start left no changed Tumbly.ASC"
install
[ "$(cat "$data/Tumbly.ASC")" = "the user's own text" ] || fail "installing again overwrote $data/Tumbly.ASC"
cmp -s "$data/skel/Tumbly.ASC" "$shipped" || fail "the shipped copy is not in $data/skel"
zcat "$home/.local/share/man/man1/students.1.gz" | grep -qxF ".I $data/skel/Tumbly.ASC" ||
  fail "the manual page does not name $data/skel/Tumbly.ASC"
echo "an install for one user keeps the user's Tumbly.ASC: passed"
