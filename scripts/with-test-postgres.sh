#!/bin/sh
# Runs a command with a throw-away PostgreSQL server on loopback, then stops it.
# The command learns of it through STUDENTS_TEST_PG_PORT (and _HOST, _USER, _DB).
set -e
server=$(dirname "$0")/test-postgres.sh
read -r dir port user <<EOF2
$("$server" start)
EOF2
trap '"$server" stop "$dir"' EXIT INT TERM
export STUDENTS_TEST_PG_HOST=127.0.0.1 STUDENTS_TEST_PG_PORT=$port STUDENTS_TEST_PG_USER=$user STUDENTS_TEST_PG_DB=postgres
status=0
"$@" || status=$?
exit $status
