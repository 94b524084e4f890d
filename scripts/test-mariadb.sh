#!/bin/sh
# A throw-away MariaDB server on loopback, in a directory of its own.
#   test-mariadb.sh start [PID [OPTION...]]
#                               starts one; prints its directory, port and user;
#                               with PID, it is stopped once that process has
#                               ended, however it ended; OPTIONs go to the
#                               server after those below, which they override
#   test-mariadb.sh stop DIR    stops it at once and removes the directory
# With STUDENTS_SERVER_DATA set, the server's directory is
# $STUDENTS_SERVER_DATA/mariadb instead, made on the first start and kept by
# the stop, and so are the databases in it (the benchmarks' tables).
# Its user is root without a password over TCP. As root the server runs as
# the mysql user. The settings are those the program needs (README, "Using
# MariaDB instead"); the others only make a test server quick.
set -e
# By full path: the server is in /usr/sbin, outside an ordinary user's PATH.
mariadbd=/usr/sbin/mariadbd
case "$1" in
start)
  shift
  owner=${1-}
  [ $# -eq 0 ] || shift
  [ -x "$mariadbd" ] || { echo "$mariadbd is not installed (mariadb-server)" >&2; exit 1; }
  pool=64M
  if [ -n "${STUDENTS_SERVER_DATA:-}" ]; then
    dir=$STUDENTS_SERVER_DATA/mariadb
    mkdir -p "$dir"
    # It keeps tables of ten million rows: in a pool of 64 MB, making one
    # takes a quarter of an hour, and every scan of one reads the disk.
    pool=1G
  else
    dir=$(mktemp -d /tmp/students-mariadb.XXXXXX)
  fi
  chmod 755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown mysql "$dir"
    user=mysql
  else
    user=$(id -un)
  fi
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 33069)
  # Temporary tables go in its own directory: servers set up side by side in
  # the shared /tmp clash over their names.
  export TMPDIR="$dir"
  [ -d "$dir/data/mysql" ] ||
    /usr/bin/mariadb-install-db --no-defaults --user="$user" --datadir="$dir/data" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1
  "$mariadbd" --no-defaults --user="$user" --datadir="$dir/data" --socket="$dir/socket" \
    --pid-file="$dir/server.pid" --log-error="$dir/server.log" \
    --bind-address=127.0.0.1 --port="$port" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_bin --lower-case-table-names=1 \
    --skip-log-bin --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
    --innodb-buffer-pool-size=$pool --max-connections=500 "$@" >"$dir/start.log" 2>&1 &
  echo $! >"$dir/server.process"
  tries=0
  until /usr/bin/mariadb-admin --no-defaults -h 127.0.0.1 -P "$port" -u root ping >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$(cat "$dir/server.process")" 2>/dev/null; then
      cat "$dir/start.log" "$dir/server.log" >&2
      kill "$(cat "$dir/server.process")" 2>/dev/null || true
      [ -n "${STUDENTS_SERVER_DATA:-}" ] || rm -rf "$dir"
      exit 1
    fi
    sleep 0.1
  done
  if [ -n "$owner" ]; then
    # A test that ends without its destructors (killed at its time-out, or
    # ending the program as a fatal error does) would leave it running, and
    # stopped. The owner is looked at once a second.
    (
      while kill -0 "$owner" 2>/dev/null; do sleep 1; done
      "$0" stop "$dir"
    ) </dev/null >/dev/null 2>&1 &
  fi
  echo "$dir $port root"
  ;;
stop)
  [ -f "$2/server.process" ] || exit 0
  server=$(cat "$2/server.process")
  if [ -n "${STUDENTS_SERVER_DATA:-}" ] && [ "$2" = "$STUDENTS_SERVER_DATA/mariadb" ]; then
    # Kept: shut down whole, so that the next start needs no recovery.
    kill -TERM "$server" 2>/dev/null || true
    tries=0
    while kill -0 "$server" 2>/dev/null && [ "$tries" -lt 600 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    kill -KILL "$server" 2>/dev/null || true
    rm -f "$2/server.process"
    exit 0
  fi
  kill -KILL "$server" 2>/dev/null || true
  rm -rf "$2"
  ;;
*)
  echo "usage: $0 start [PID [OPTION...]] | stop DIR" >&2
  exit 2
  ;;
esac
