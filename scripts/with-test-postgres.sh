#!/bin/sh
# Runs a command with a throw-away PostgreSQL server on loopback, then stops it.
# The command learns of it through STUDENTS_TEST_PG_PORT (and _HOST, _USER, _DB).
# As root the server runs as the postgres user, which initdb requires.
set -e
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
dir=$(mktemp -d /tmp/students-pg.XXXXXX)
chmod 755 "$dir"
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$dir"
  as() { su postgres -s /bin/sh -c "$*"; }
  user=postgres
else
  as() { sh -c "$*"; }
  user=$(id -un)
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 54329)
as "$bindir/initdb -D $dir/data -U $user -A trust -E UTF8 >$dir/initdb.log 2>&1"
as "$bindir/pg_ctl -D $dir/data -l $dir/server.log -w -o '-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=200' start >/dev/null"
stop() {
  as "$bindir/pg_ctl -D $dir/data -m immediate stop >/dev/null 2>&1" || true
  rm -rf "$dir"
}
trap stop EXIT INT TERM
export STUDENTS_TEST_PG_HOST=127.0.0.1 STUDENTS_TEST_PG_PORT=$port STUDENTS_TEST_PG_USER=$user STUDENTS_TEST_PG_DB=postgres
status=0
"$@" || status=$?
exit $status
