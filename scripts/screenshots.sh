#!/bin/sh
# Makes the README's pictures, docs/*.png, from the real windows: the program is
# driven in-process on an X server of its own, with a window manager so that
# the windows have their frames. Run again when a window changes.
set -e
cd "$(dirname "$0")/.."
scripts/install-packages.sh
scripts/build.sh -DSTUDENTS_TESTS=ON
mkdir -p docs
tmp=$(mktemp -d /tmp/students-screenshots.XXXXXX)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
# The X server killed: one that ends may remove another's socket file.
trap 'kill $wm 2>/dev/null; kill -9 $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")" QT_QPA_PLATFORM=xcb
openbox >"$tmp/openbox.log" 2>&1 &
wm=$!
sleep 1
# Tumbly.ASC is read from the current directory; the data source is a
# temporary SQLite one, as in the tests.
build/tests/screenshots/screenshots docs
