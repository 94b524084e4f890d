#!/bin/sh
# Installs the Debian packages that are missing for building, running and testing.
# Usage: scripts/install-packages.sh [extra package ...]
set -e
packages="cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libboost-context-dev
  unixodbc unixodbc-dev odbcinst libsqliteodbc odbc-postgresql postgresql odbc-mariadb mariadb-server galera-4
  libgtest-dev libgmock-dev libbenchmark-dev poppler-utils fonts-dejavu-core libgl-dev
  xvfb x11-utils openbox weston qt6-wayland libqt6svg6 desktop-file-utils appstream dpkg-dev file $*"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null; then
  sudo="sudo"
else
  echo "Missing Debian packages:$missing" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q $missing
