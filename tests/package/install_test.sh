#!/bin/sh
# Checks what a desktop reads in a staged install (prefix /usr): the files in
# their places, and the validators' verdict on the desktop entry, the icon and
# the metainfo.
# Usage: install_test.sh STAGE_DIR
set -eu
stage=$1
status=0
for f in bin/students libexec/students/students libexec/students/register-dsn.sh \
  share/students/Tumbly.ASC share/applications/org.example.Students.desktop \
  share/icons/hicolor/scalable/apps/org.example.Students.svg \
  share/metainfo/org.example.Students.metainfo.xml; do
  [ -f "$stage/usr/$f" ] || { echo "FAIL: /usr/$f is not installed"; status=1; }
done
for f in bin/students libexec/students/students libexec/students/register-dsn.sh; do
  [ -x "$stage/usr/$f" ] || { echo "FAIL: /usr/$f is not executable"; status=1; }
done
[ $status -eq 0 ] || exit 1
for tool in desktop-file-validate appstreamcli; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
desktop-file-validate "$stage"/usr/share/applications/*.desktop || status=1
appstreamcli validate-tree --no-net "$stage" || status=1
exit $status
