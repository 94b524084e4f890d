#!/bin/sh
# A throw-away PostgreSQL server on loopback, in a directory of its own.
#   test-postgres.sh start [PID] starts one; prints its directory, port and user;
#                                with PID, it is stopped once that process has
#                                ended, however it ended
#   test-postgres.sh stop DIR    stops it at once and removes the directory
# With STUDENTS_SERVER_DATA set, the server's directory is
# $STUDENTS_SERVER_DATA/postgres instead, made on the first start and kept by
# the stop, and so are the databases in it (the benchmarks' tables).
# As root the server runs as the postgres user, which initdb requires.
set -e
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
if [ "$(id -u)" -eq 0 ]; then
  as() { su postgres -s /bin/sh -c "$*"; }
  user=postgres
else
  as() { sh -c "$*"; }
  user=$(id -un)
fi
case "$1" in
start)
  if [ -n "${STUDENTS_SERVER_DATA:-}" ]; then
    dir=$STUDENTS_SERVER_DATA/postgres
    mkdir -p "$dir"
  else
    dir=$(mktemp -d /tmp/students-pg.XXXXXX)
  fi
  chmod 755 "$dir"
  [ "$(id -u)" -ne 0 ] || chown postgres "$dir"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 54329)
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    as "$bindir/initdb -D $dir/data -U $user -A trust -E UTF8 >$dir/initdb.log 2>&1"
    # The tests' superuser is trusted; every other role gives its password, as
    # on a shared server.
    as "printf 'local all all trust\nhost all $user 127.0.0.1/32 trust\nhost all all 127.0.0.1/32 scram-sha-256\n' >$dir/data/pg_hba.conf"
  fi
  as "$bindir/pg_ctl -D $dir/data -l $dir/server.log -w -o '-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=200' start >/dev/null"
  if [ -n "$2" ]; then
    # A test that ends without its destructors (killed at its time-out, or
    # ending the program as a fatal error does) would leave it running, and
    # stopped. The owner is looked at once a second.
    (
      while kill -0 "$2" 2>/dev/null; do sleep 1; done
      # Stopped, it would not hear the stop.
      postmaster=$(head -1 "$dir/data/postmaster.pid" 2>/dev/null || true)
      if [ -n "$postmaster" ]; then
        for process in "$postmaster" $(ps -o pid= --ppid "$postmaster"); do
          kill -CONT "$process" 2>/dev/null || true
        done
      fi
      "$0" stop "$dir"
    ) </dev/null >/dev/null 2>&1 &
  fi
  echo "$dir $port $user"
  ;;
stop)
  if [ -n "${STUDENTS_SERVER_DATA:-}" ] && [ "$2" = "$STUDENTS_SERVER_DATA/postgres" ]; then
    # Kept: written out whole, so that the next start needs no recovery.
    as "$bindir/pg_ctl -D $2/data -m fast stop >/dev/null 2>&1" || true
    exit 0
  fi
  as "$bindir/pg_ctl -D $2/data -m immediate stop >/dev/null 2>&1" || true
  rm -rf "$2"
  ;;
*)
  echo "usage: $0 start | stop DIR" >&2
  exit 2
  ;;
esac
