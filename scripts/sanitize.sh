#!/bin/sh
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ and runs it as ./test does, with PostgreSQL and MariaDB
# servers of its own. Any report fails the run. The fibers switch through
# ucontext there, with every stack switch announced to the sanitizer: otherwise
# ASan takes a fiber's stack for an overflow of the thread's.
set -e
cd "$(dirname "$0")/.."
scripts/install-packages.sh
# platform/strands/fiber_switch.cpp stands in for what the library leaves out;
# a library that brings its own would be overridden without a word.
for lib in $(ldconfig -p | sed -n 's/.*libboost_context\.so[^ ]* .*=> //p'); do
  if nm -D --defined-only "$lib" | grep -q fiber_activation_record; then
    echo "$lib defines the ucontext switch itself: platform/strands/fiber_switch.cpp must go" >&2
    exit 1
  fi
done
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSTUDENTS_TESTS=ON \
  -DCMAKE_CXX_FLAGS="$sanitize -DBOOST_USE_UCONTEXT -DBOOST_USE_ASAN" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build build-sanitize -j "$(nproc)"
# Full stacks for every allocation: the drivers and their libraries are built
# without frame pointers, and a leak of theirs must show whose it is.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/sanitize-leaks.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec scripts/with-test-postgres.sh scripts/with-test-mariadb.sh ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
