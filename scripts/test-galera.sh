#!/bin/sh
# A throw-away three-node MariaDB Galera cluster on loopback, in a directory
# of its own: a commit is certified on every node before it returns.
#   test-galera.sh start [PID]   starts the nodes (the first bootstraps the
#                                cluster); prints the directory, the user and
#                                each node's port; with PID, the cluster is
#                                stopped once that process has ended
#   test-galera.sh kill DIR N    kills node N (1-3) at once, as its machine would fail
#   test-galera.sh stop DIR      stops every node at once and removes the directory
# The nodes are started by scripts/test-mariadb.sh, with its settings (those
# the program needs) and these of Galera's own. A statement outside a
# transaction that loses its certification to another node's write fails at
# once (by default the server runs it once more): the program meets that
# failure on every path that writes.
set -e
here=$(dirname "$0")
provider=/usr/lib/galera/libgalera_smm.so
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
# Joined: the node is synced and counts three members.
synced() {
  state=$(/usr/bin/mariadb --no-defaults -h 127.0.0.1 -P "$1" -u root -N -B -e \
    "SELECT GROUP_CONCAT(VARIABLE_VALUE ORDER BY VARIABLE_NAME) FROM information_schema.GLOBAL_STATUS
     WHERE VARIABLE_NAME IN ('WSREP_CLUSTER_SIZE', 'WSREP_LOCAL_STATE_COMMENT')" 2>/dev/null) || return 1
  [ "$state" = "3,Synced" ]
}
case "$1" in
start)
  owner=${2-}
  [ -r "$provider" ] || { echo "$provider is not installed (galera-4)" >&2; exit 1; }
  dir=$(mktemp -d /tmp/students-galera.XXXXXX)
  chmod 755 "$dir"
  # Galera's group communication ports, one a node.
  g1=$(free_port) g2=$(free_port) g3=$(free_port)
  ports=""
  for n in 1 2 3; do
    eval "gport=\$g$n"
    # Only the first bootstraps (an empty address); the others join it.
    if [ "$n" -eq 1 ]; then address=gcomm://; else address=gcomm://127.0.0.1:$g1,127.0.0.1:$g2,127.0.0.1:$g3; fi
    started=$("$here/test-mariadb.sh" start "" --wsrep-on=ON --wsrep-provider="$provider" \
      --wsrep-cluster-address="$address" --wsrep-cluster-name=students \
      --wsrep-node-address="127.0.0.1:$gport" \
      --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$gport;ist.recv_addr=127.0.0.1:$(free_port);evs.keepalive_period=PT0.5S;evs.suspect_timeout=PT2S;evs.inactive_timeout=PT4S;gcache.size=32M" \
      --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$(free_port)" --wsrep-slave-threads=4 \
      --wsrep-retry-autocommit=0 --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2) || {
      for node in $ports; do "$here/test-mariadb.sh" stop "${node%:*}"; done
      rm -rf "$dir"
      exit 1
    }
    read -r node port user <<EOS
$started
EOS
    ln -s "$node" "$dir/node$n"
    ports="$ports $node:$port"
  done
  tries=0
  for node in $ports; do
    until synced "${node#*:}"; do
      tries=$((tries + 1))
      if [ "$tries" -gt 600 ]; then
        tail -n 30 "${node%:*}/server.log" >&2
        "$0" stop "$dir"
        exit 1
      fi
      sleep 0.1
    done
  done
  if [ -n "$owner" ]; then
    (
      while kill -0 "$owner" 2>/dev/null; do sleep 1; done
      "$0" stop "$dir"
    ) </dev/null >/dev/null 2>&1 &
  fi
  echo "$dir root$(for node in $ports; do printf ' %s' "${node#*:}"; done)"
  ;;
kill)
  "$here/test-mariadb.sh" stop "$(readlink "$2/node$3")"
  ;;
stop)
  [ -d "$2" ] || exit 0
  for n in 1 2 3; do
    [ -L "$2/node$n" ] && "$here/test-mariadb.sh" stop "$(readlink "$2/node$n")"
  done
  rm -rf "$2"
  ;;
*)
  echo "usage: $0 start [PID] | kill DIR N | stop DIR" >&2
  exit 2
  ;;
esac
