#!/bin/sh
# Runs a command with a throw-away MariaDB server on loopback
# (scripts/test-mariadb.sh), then stops it. The command learns of it through
# STUDENTS_TEST_MARIADB_PORT (and _HOST, _USER): root without a password over TCP.
set -e
here=$(dirname "$0")
started=$("$here/test-mariadb.sh" start)
read -r dir port user <<EOS
$started
EOS
stop() { "$here/test-mariadb.sh" stop "$dir"; }
trap stop EXIT INT TERM
export STUDENTS_TEST_MARIADB_HOST=127.0.0.1 STUDENTS_TEST_MARIADB_PORT=$port STUDENTS_TEST_MARIADB_USER=$user
status=0
"$@" || status=$?
exit $status
