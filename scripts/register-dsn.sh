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
odbcinst -i -s -h -f "$ini" >/dev/null
echo "Registered the data source Sample on $data_dir/sample.db"
