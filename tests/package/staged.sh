#!/bin/sh
# Installs the build into a staging directory of this run's own (prefix
# /usr), runs the command with each @STAGE@ in its arguments naming it, and
# removes it: two runs of the suite side by side stage apart.
# Usage: staged.sh CMAKE BUILD_DIR COMMAND [ARG...]
set -eu
cmake=$1 build=$2
shift 2
stage=$(mktemp -d /tmp/students-stage.XXXXXX)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >"$stage.log" 2>&1 ||
  { cat "$stage.log"; rm -f "$stage.log"; exit 1; }
rm -f "$stage.log"
for arg do
  shift
  set -- "$@" "$(printf '%s' "$arg" | sed "s|@STAGE@|$stage|g")"
done
status=0
"$@" || status=$?
exit $status
