#!/bin/sh
# Checks what a desktop and a user read in a staged install (prefix /usr): the
# files in their places, the manual page naming them there, the validators'
# verdict on the desktop entry, the icons and the metainfo, and the command's
# --help and --version, which start nothing.
# Usage: install_test.sh STAGE_DIR APP_ID VERSION
set -eu
stage=$1 id=$2 version=$3
status=0
for f in bin/students libexec/students/students libexec/students/register-dsn.sh \
  share/students/skel/Tumbly.ASC share/applications/$id.desktop \
  share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/256x256/apps/$id.png \
  share/metainfo/$id.metainfo.xml share/man/man1/students.1.gz share/doc/students/copyright \
  share/doc/students/README.md; do
  [ -f "$stage/usr/$f" ] || { echo "FAIL: /usr/$f is not installed"; status=1; }
done
for f in bin/students libexec/students/students libexec/students/register-dsn.sh; do
  [ -x "$stage/usr/$f" ] || { echo "FAIL: /usr/$f is not executable"; status=1; }
done
[ $status -eq 0 ] || exit 1
file "$stage/usr/share/icons/hicolor/256x256/apps/$id.png" | grep -q "PNG image data, 256 x 256" ||
  { echo "FAIL: the 256x256 icon is not a PNG of that size"; status=1; }
# The build was configured for another prefix than the install's.
man=$(zcat "$stage/usr/share/man/man1/students.1.gz")
echo "$man" | grep -qx '\.I /usr/share/students/skel/Tumbly\.ASC' ||
  { echo "FAIL: the manual page names the shipped file as: $(echo "$man" | grep -i 'skel')"; status=1; }

# Without a display or a home of its own: a command that went on to the
# program would register a data source there and end with status 1.
home=$(mktemp -d /tmp/students-install-test.XXXXXX)
trap 'rm -rf "$home"' EXIT
answer() {
  env -i PATH=/usr/bin:/bin HOME="$home" "$stage/usr/bin/students" "$@" >"$home/.out" 2>&1
}
answer --version || { echo "FAIL: --version ended with status $?"; status=1; }
[ "$(cat "$home/.out")" = "students $version" ] || { echo "FAIL: --version says: $(cat "$home/.out")"; status=1; }
answer --help || { echo "FAIL: --help ended with status $?"; status=1; }
grep -q "^Usage: students \[--help | --version\]" "$home/.out" ||
  { echo "FAIL: --help says: $(cat "$home/.out")"; status=1; }
rm "$home/.out"
[ -z "$(ls -A "$home")" ] || { echo "FAIL: --help or --version left: $(ls -A "$home")"; status=1; }
if answer --frobnicate; then echo "FAIL: an unknown argument is accepted"; status=1; fi
[ $status -eq 0 ] || exit 1

for tool in desktop-file-validate appstreamcli; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
desktop-file-validate "$stage/usr/share/applications/$id.desktop" || status=1
appstreamcli validate-tree --no-net "$stage" || status=1
grep -q "<release version=\"$version\"" "$stage/usr/share/metainfo/$id.metainfo.xml" ||
  { echo "FAIL: the metainfo's release is not $version"; status=1; }
exit $status
