#!/bin/sh
# Builds the Debian source and binary packages (debian/, with a -dbgsym
# package) into OUT_DIR, by default build-deb/, from a copy of the work tree's
# files, and prints the path of the .changes file. The program is built with
# Debian's hardening flags, apart from build/ and its tests. Two builds of the
# same files give the same packages: dpkg-buildpackage takes the files' dates
# from the changelog (SOURCE_DATE_EPOCH), and the upstream tarball is made
# with those dates, in name order, owned by root.
# Usage: scripts/package.sh [OUT_DIR]
set -e
cd "$(dirname "$0")/.."
scripts/install-packages.sh debhelper
out=$(mkdir -p "${1:-build-deb}" && cd "${1:-build-deb}" && pwd)
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
epoch=$(dpkg-parsechangelog -S Timestamp)
src="students-$upstream"
rm -rf "${out:?}"/*
mkdir "$out/$src"
# The tracked and new files of the work tree, as they are now.
git ls-files -z --cached --others --exclude-standard |
  xargs -0 sh -c 'for f do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf - | tar -xf - -C "$out/$src"
tar -C "$out" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
  --format=gnu --exclude="$src/debian" -cf - "$src" | xz -6 -T1 >"$out/students_$upstream.orig.tar.xz"
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
(cd "$out/$src" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc >"$out/build.log" 2>&1) ||
  { tail -40 "$out/build.log" >&2; echo "dpkg-buildpackage failed: see $out/build.log" >&2; exit 1; }
ls "$out"/students_"$version"_*.changes
