#!/bin/sh
# Follows the README's steps for a server, as written, on the test's
# throw-away server: the indented blocks after each "<!-- test: SOURCE -->"
# line, and the administrator's blocks after "<!-- test: SOURCE root -->",
# run in order, as one shell script with set -eu, by a user with a home of
# their own. The administrator's steps take the root form; the clients in them
# reach the test server through their environment (libpq's PGHOST and PGPORT,
# the MariaDB client's MYSQL_HOST and MYSQL_TCP_PORT), the stations' steps
# through the server's name and port, which become the test server's. The sudo
# form would reach the machine's own server, since sudo clears that
# environment: not root, the test is skipped. Then the program must make its
# table in the database, as the role or user the steps made, with the data
# source file (and ~/.pgpass) readable by their owner only.
# Usage: readme_test.sh postgres|mariadb README PROGRAM REGISTER_DSN
set -eu
source=$1 readme=$2 program=$(readlink -f "$3") register=$4
case "$source" in
postgres)
  [ -n "${STUDENTS_TEST_PG_PORT:-}" ] || { echo "SKIP: no PostgreSQL test server"; exit 77; }
  port=$STUDENTS_TEST_PG_PORT default_port=5432
  ;;
mariadb)
  [ -n "${STUDENTS_TEST_MARIADB_PORT:-}" ] || { echo "SKIP: no MariaDB test server"; exit 77; }
  port=$STUDENTS_TEST_MARIADB_PORT default_port=3306
  ;;
*) echo "usage: $0 postgres|mariadb README PROGRAM REGISTER_DSN" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the administrator's steps run as root"; exit 77; }
tmp=$(mktemp -d /tmp/students-readme.XXXXXX)
pid=""
fail() { echo "FAIL: $*"; [ -f "$tmp/out" ] && sed 's/^/  program: /' "$tmp/out"; exit 1; }

# The administrator's client on the test server, as its superuser.
admin() {
  if [ "$source" = postgres ]; then
    psql -qtA -v ON_ERROR_STOP=1 -h "$STUDENTS_TEST_PG_HOST" -p "$port" -U "$STUDENTS_TEST_PG_USER" \
      -d "${1:-postgres}"
  else
    mariadb --no-defaults -N -h "$STUDENTS_TEST_MARIADB_HOST" -P "$port" -u "$STUDENTS_TEST_MARIADB_USER"
  fi
}
forget() {
  if [ "$source" = postgres ]; then
    printf 'DROP DATABASE IF EXISTS students;\nDROP ROLE IF EXISTS students;\n' | admin
  else
    printf 'DROP DATABASE IF EXISTS students;\nDROP USER IF EXISTS students;\n' | admin
  fi
}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  forget >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
forget >/dev/null 2>&1

# The README's blocks for this source, with the test server's name and port.
awk -v want="<!-- test: $source -->" -v admin="<!-- test: $source root -->" '
  $0 == want || $0 == admin { take = 1; started = 0; next }
  take && /^    / { sub(/^    /, ""); print; started = 1; next }
  take && /^$/ { if (started) print; next }
  take && started { take = 0 }
' "$readme" | sed "s/dbhost/127.0.0.1/g; s/\\b$default_port\\b/$port/g" >"$tmp/steps.sh"
[ -s "$tmp/steps.sh" ] || fail "the README has no steps for $source"

mkdir -p "$tmp/home" "$tmp/odbc"
# The drivers as installed, but for psqlODBC's log of every connection in /tmp.
sed 's/^CommLog *=.*/CommLog=0/' /etc/odbcinst.ini >"$tmp/odbc/odbcinst.ini"
: >"$tmp/odbc/odbc.ini"
home="$tmp/home"
# A user of their own, whose data sources are under their home, with the
# embedded default registered as ./run leaves it.
user_env="PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=$home ODBCSYSINI=$tmp/odbc ODBCINI=$home/.odbc.ini
  XDG_RUNTIME_DIR=$tmp XDG_CONFIG_HOME=$tmp/config"
if [ "$source" = postgres ]; then
  server_env="PGHOST=$STUDENTS_TEST_PG_HOST PGPORT=$port"
else
  server_env="MYSQL_HOST=$STUDENTS_TEST_MARIADB_HOST MYSQL_TCP_PORT=$port"
fi
as_user() {
  # shellcheck disable=SC2086 # the settings are words of their own
  env -i $user_env "$@"
}
as_user "$register" >/dev/null
# shellcheck disable=SC2086
as_user $server_env sh -eu "$tmp/steps.sh" >"$tmp/steps.log" 2>&1 ||
  { sed 's/^/  steps: /' "$tmp/steps.log"; fail "the README's steps for $source failed"; }

dsn=$(ODBCSYSINI="$tmp/odbc" ODBCINI="$home/.odbc.ini" odbcinst -q -s -n Sample)
echo "$dsn" | grep -q "^Driver=$([ "$source" = postgres ] && echo PostgreSQL || echo MariaDB) Unicode$" ||
  fail "Sample is not the server's data source: $dsn"
[ "$(stat -c %a "$home/.odbc.ini")" = 600 ] || fail "the user's .odbc.ini is readable by others"
[ ! -e "$home/.pgpass" ] || [ "$(stat -c %a "$home/.pgpass")" = 600 ] || fail "the user's .pgpass is readable by others"

# The program with the data source alone: it makes its table as the steps' role.
# shellcheck disable=SC2086
(cd "$tmp" && exec env -i $user_env QT_QPA_PLATFORM=offscreen "$program" >"$tmp/out" 2>&1) &
pid=$!
if [ "$source" = postgres ]; then
  made() { echo "SELECT tableowner FROM pg_tables WHERE tablename = 'student'" | admin students; }
else
  made() {
    echo "SELECT SUBSTRING_INDEX(USER, '@', 1) FROM information_schema.PROCESSLIST WHERE DB = 'students'
          AND EXISTS (SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'students'
          AND LOWER(TABLE_NAME) = 'student') LIMIT 1" | admin
  }
fi
owner=""
for _ in $(seq 200); do
  owner=$(made 2>/dev/null || true)
  [ -n "$owner" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before it made its table"
  sleep 0.1
done
[ "$owner" = students ] || fail "no table made by the role students (${owner:-none})"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ $status -eq 0 ] || fail "the program ended with status $status"

if [ "$source" = mariadb ]; then
  # The server's settings that the README asks for are the test server's.
  awk '/^    \[mariadbd\]/ { take = 1; next } take && /^    [a-z]/ { print; next } take { exit }' "$readme" |
    while read -r name _ value; do
      have=$(echo "SELECT @@$(echo "$name" | tr - _)" | admin)
      [ "$have" = "$value" ] || fail "the test server has $name = $have, the README $value"
    done
fi
echo "the README's steps for $source: passed"
