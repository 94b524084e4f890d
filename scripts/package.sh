#!/bin/sh
# Builds the Debian package into build-deb/ with Debian's hardening flags
# (fortify, stack protector, relro, bind now), apart from build/ and its
# tests; prints the package's path. Extra arguments go to cmake's configure step.
set -e
cd "$(dirname "$0")/.."
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# CMake reads no preprocessor flags of its own: they go with the compiler's.
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUDENTS_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" "$@" >/dev/null
cmake --build build-deb -j "$(nproc)" >/dev/null
(cd build-deb && rm -f students_*.deb && cpack -G DEB >/dev/null)
ls "$PWD"/build-deb/students_*.deb
