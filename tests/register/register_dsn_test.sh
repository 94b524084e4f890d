#!/bin/sh
# Registers the embedded data source as ./run and the installed command do:
# on an ODBC configuration this user cannot write, it says so and fails, and
# leaves no "Sample"; on one it can write, "Sample" reads back on the user's
# data directory.
# Usage: register_dsn_test.sh REGISTER_DSN_SH
set -eu
script=$1
command -v odbcinst >/dev/null || { echo "SKIP: odbcinst is not installed"; exit 77; }
tmp=$(mktemp -d /tmp/students-register.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; sed 's/^/  script: /' "$tmp/out"; exit 1; }
mkdir -p "$tmp/odbc" "$tmp/home"
cp /etc/odbcinst.ini "$tmp/odbc/odbcinst.ini"
: >"$tmp/odbc/odbc.ini"
# The configuration another user owns, mode 0644. Root writes whatever the
# modes say: as root the script runs as nobody.
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$tmp" "$tmp/odbc"
  chown 65534:65534 "$tmp/home"
  as="setpriv --reuid=65534 --regid=65534 --clear-groups"
  writable() { chown 65534:65534 "$tmp/odbc/odbc.ini"; }
else
  as=""
  chmod 444 "$tmp/odbc/odbc.ini"
  writable() { chmod 644 "$tmp/odbc/odbc.ini"; }
fi
register() {
  env -i PATH=/usr/bin:/bin HOME="$tmp/home" ODBCSYSINI="$tmp/odbc" \
    ODBCINI="$tmp/odbc/odbc.ini" $as sh "$script" >"$tmp/out" 2>&1
}
sample() { env -i ODBCSYSINI="$tmp/odbc" ODBCINI="$tmp/odbc/odbc.ini" odbcinst -q -s -n Sample 2>/dev/null; }

if register; then fail "registered on a configuration it cannot write"; fi
grep -qF "Could not register the data source Sample: the ODBC configuration $tmp/odbc/odbc.ini cannot be written." "$tmp/out" ||
  fail "no word of why"
if sample >/dev/null; then fail "a Sample was left"; fi

writable
register || fail "not registered on a configuration it can write"
sample | grep -qxF "Database=$tmp/home/.local/share/students/sample.db" || fail "Sample does not read back"
echo "PASS"
