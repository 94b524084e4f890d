#!/bin/sh
# Starts an installed command as from the menu, with a fresh home directory and
# no data source "Sample", on an X server of its own: the frame must appear
# with our icon, "Sample" must be registered on the user's data directory, and
# the program must run where Tumbly.ASC is. A second start registers nothing
# again and leaves a changed Tumbly.ASC as it is. With a home directory
# given (one that an install for one user went into), the command starts there
# and the directory stays, holding the changed Tumbly.ASC.
# Usage: first_start.sh COMMAND TUMBLY_ASC [HOME]   (the shipped copy, to compare)
set -eu
command=$1 shipped=$2 home=${3:-}
for tool in Xvfb xwininfo xprop odbcinst; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
tmp=$(mktemp -d /tmp/students-first-start.XXXXXX)
xvfb="" program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  # Killed, as the process tests kill theirs: one that ends removes its
  # socket file after giving up its number, which may by then be another's.
  [ -n "$xvfb" ] && kill -9 "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() { echo "FAIL: $*"; [ -f "$tmp/out" ] && sed 's/^/  program: /' "$tmp/out"; exit 1; }

# Nothing of the test's own output goes to the server: a server left running
# would hold it open, and the test would never be seen to end.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" </dev/null >/dev/null \
  2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
display=:$(cat "$tmp/display")

# The drivers as installed, and no data source of the machine or the user.
[ -n "$home" ] || home="$tmp/home"
mkdir -p "$home" "$tmp/odbc"
cp /etc/odbcinst.ini "$tmp/odbc/odbcinst.ini"
: >"$tmp/odbc/odbc.ini"
data="$home/.local/share/students"

# Starts the command as a desktop would and waits for the frame. HOME is not
# the account's home directory, where unixODBC would look by itself: the
# command's data sources must be those under HOME all the same.
start() {
  env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$display" XDG_CONFIG_HOME="$tmp/config" \
    XDG_RUNTIME_DIR="$tmp" \
    ODBCSYSINI="$tmp/odbc" "$command" >"$tmp/out" 2>&1 &
  program=$!
  for _ in $(seq 200); do
    frame=$(xwininfo -display "$display" -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Application".*/\1/p')
    [ -n "$frame" ] && return 0
    kill -0 "$program" 2>/dev/null || fail "the command ended before its frame appeared"
    sleep 0.1
  done
  fail "no frame after 20 s"
}
stop() {
  kill -TERM "$program"
  wait "$program" || true
  program=""
}

start
grep -q "Registered the data source Sample on $data/sample.db" "$tmp/out" ||
  fail "no registration reported"
dsn=$(ODBCSYSINI="$tmp/odbc" ODBCINI="$home/.odbc.ini" odbcinst -q -s -n Sample)
for line in "Driver=SQLite3" "Database=$data/sample.db" "StepAPI=1" "JournalMode=WAL"; do
  echo "$dsn" | grep -qx "$line" || fail "Sample lacks $line: $dsn"
done
[ "$(stat -c %a "$home/.odbc.ini")" = 600 ] || fail "$home/.odbc.ini is readable by others"
[ "$(readlink "/proc/$program/cwd")" = "$data" ] || fail "started in $(readlink "/proc/$program/cwd")"
cmp -s "$data/Tumbly.ASC" "$shipped" || fail "Tumbly.ASC in $data is not the shipped one"
[ -s "$data/sample.db" ] || fail "the table was not made in $data/sample.db"
xprop -display "$display" -id "$frame" _NET_WM_ICON | grep -q "Icon (" || fail "the frame has no icon"
stop

echo "the user's own text" >"$data/Tumbly.ASC"
start
grep -q "Registered" "$tmp/out" && fail "Sample registered again"
[ "$(cat "$data/Tumbly.ASC")" = "the user's own text" ] || fail "Tumbly.ASC was overwritten"
stop
echo "first start and second start of $command: passed"
