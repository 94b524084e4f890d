#!/bin/sh
# Registers the embedded default data source "Sample" (SQLite, streaming reads,
# WAL journal) as a user DSN, unless a DSN of that name already exists: an
# existing "Sample" is the user's choice and is left alone.
set -e
# unixODBC would take the account's home directory; the database lies under
# $HOME, and so does the file that names it.
export ODBCINI="${ODBCINI:-$HOME/.odbc.ini}"
# What is made here is private: a server's password may be put into the data
# sources later (and unixODBC makes their file as it looks into it).
umask 077
if odbcinst -q -s -n Sample >/dev/null 2>&1; then exit 0; fi
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/students"
mkdir -p "$data_dir"
ini=$(mktemp)
trap 'rm -f "$ini"' EXIT
cat >"$ini" <<INI
[Sample]
Description = Students (embedded SQLite)
Driver = SQLite3
Database = $data_dir/sample.db
StepAPI = 1
JournalMode = WAL
Timeout = 2000
INI
# Registered only when it reads back as written: odbcinst may leave out what
# the user cannot write (a configuration file owned by another user).
if odbcinst -i -s -h -f "$ini" >/dev/null 2>&1 &&
  odbcinst -q -s -n Sample 2>/dev/null | grep -qxF "Database=$data_dir/sample.db"; then
  echo "Registered the data source Sample on $data_dir/sample.db"
  exit 0
fi
where=$(odbcinst -j 2>/dev/null | sed -n 's/^USER DATA SOURCES\.*: //p')
echo "Could not register the data source Sample: the ODBC configuration ${where:-of this user} cannot be written." >&2
exit 1
