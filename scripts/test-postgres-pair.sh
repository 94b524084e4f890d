#!/bin/sh
# A throw-away PostgreSQL primary (127.0.0.1) with a synchronous standby
# (127.0.0.2), both on one port, in a directory of their own: a commit
# returns once the standby has it, so a failover loses nothing committed.
#   test-postgres-pair.sh start [PORT]  starts both (on a free port unless given);
#                                       prints directory, port, user
#   test-postgres-pair.sh kill DIR      stops the primary at once (-m immediate)
#   test-postgres-pair.sh promote DIR   makes the standby the primary
#   test-postgres-pair.sh stop DIR      stops what runs and removes the directory
# As root the servers run as the postgres user, which initdb requires.
set -e
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
if [ "$(id -u)" -eq 0 ]; then
  as() { su postgres -s /bin/sh -c "$*"; }
  user=postgres
else
  as() { sh -c "$*"; }
  user=$(id -un)
fi
# A port free on both addresses.
free_port() {
  python3 -c '
import socket
for _ in range(50):
    a = socket.socket(); a.bind(("127.0.0.1", 0)); port = a.getsockname()[1]
    b = socket.socket()
    try:
        b.bind(("127.0.0.2", port))
    except OSError:
        continue
    print(port); break'
}
case "$1" in
start)
  dir=$(mktemp -d /tmp/students-pgpair.XXXXXX)
  chmod 755 "$dir"
  [ "$(id -u)" -ne 0 ] || chown postgres "$dir"
  port=${2:-$(free_port)}
  [ -n "$port" ] || { echo "no port free on 127.0.0.1 and 127.0.0.2" >&2; exit 1; }
  as "mkdir $dir/primary.sock $dir/standby.sock"
  as "$bindir/initdb -D $dir/primary -U $user -A trust -E UTF8 >$dir/initdb.log 2>&1"
  as "printf 'local all all trust\nhost all all 127.0.0.1/32 trust\nhost all all 127.0.0.2/32 trust\nhost replication all 127.0.0.1/32 trust\nhost replication all 127.0.0.2/32 trust\n' >$dir/primary/pg_hba.conf"
  # What both servers run with; the standby's copy is taken from here.
  as "printf 'port = $port\nfsync = off\nmax_connections = 200\nsynchronous_commit = on\nwal_keep_size = 64MB\n' >>$dir/primary/postgresql.conf"
  # The primary's alone: a promoted standby has no standby of its own to wait for.
  as "$bindir/pg_ctl -D $dir/primary -l $dir/primary.log -w -o \"-c listen_addresses=127.0.0.1 -k $dir/primary.sock -c synchronous_standby_names=standby\" start >/dev/null"
  as "$bindir/pg_basebackup -h 127.0.0.1 -p $port -U $user -D $dir/standby -R -X stream >$dir/basebackup.log 2>&1"
  as "printf \"primary_conninfo = 'host=127.0.0.1 port=$port user=$user application_name=standby'\n\" >>$dir/standby/postgresql.auto.conf"
  as "$bindir/pg_ctl -D $dir/standby -l $dir/standby.log -w -o '-c listen_addresses=127.0.0.2 -k $dir/standby.sock' start >/dev/null"
  # Synchronous from here: a commit on the primary waits for the standby.
  tries=0
  until [ "$(as "$bindir/psql -qtA -h 127.0.0.1 -p $port -U $user -d postgres -c \"SELECT sync_state FROM pg_stat_replication\"")" = sync ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { cat "$dir/standby.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "$dir $port $user"
  ;;
kill)
  as "$bindir/pg_ctl -D $2/primary -m immediate stop >/dev/null"
  ;;
promote)
  as "$bindir/pg_ctl -D $2/standby -w promote >/dev/null"
  ;;
stop)
  for node in primary standby; do
    as "$bindir/pg_ctl -D $2/$node -m immediate stop >/dev/null 2>&1" || true
  done
  rm -rf "$2"
  ;;
*)
  echo "usage: $0 start | kill DIR | promote DIR | stop DIR" >&2
  exit 2
  ;;
esac
