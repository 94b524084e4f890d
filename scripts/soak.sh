#!/bin/sh
# Builds once, then runs the whole suite N times (default 10) as two copies
# side by side, each with servers of its own, so that a test that holds a
# shared resource or waits by time fails here and not in one run out of
# twenty. Prints each failed test with its output, then how many runs passed.
#   scripts/soak.sh [N]
set -e
cd "$(dirname "$0")/.."
rounds=${1:-10}
case $rounds in '' | *[!0-9]*) echo "usage: $0 [N]" >&2; exit 2 ;; esac
scripts/install-packages.sh
scripts/build.sh -DSTUDENTS_TESTS=ON >/dev/null
logs=$(mktemp -d /tmp/students-soak.XXXXXX)
trap 'rm -rf "$logs"' EXIT INT TERM
jobs=$(nproc)

# The lines of a ctest log from each failed test's result to the next test's.
failures() {
  awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception|Not Run)/ { show = 1 }
       /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*(Passed|Skipped)/ || /^ +Start +[0-9]+:/ { show = 0 }
       /^[0-9]+% tests passed/ { show = 0 }
       show' "$1"
}

runs=0 passed=0
round=1
while [ "$round" -le "$rounds" ]; do
  for copy in a b; do
    scripts/with-test-postgres.sh scripts/with-test-mariadb.sh \
      ctest --test-dir build --output-on-failure -j "$jobs" >"$logs/$round$copy.log" 2>&1 &
    eval "pid_$copy=\$!"
  done
  for copy in a b; do
    runs=$((runs + 1))
    eval "pid=\$pid_$copy"
    if wait "$pid"; then
      passed=$((passed + 1))
    else
      echo "=== round $round, copy $copy failed:"
      failures "$logs/$round$copy.log"
      grep -E '^[0-9]+% tests passed' "$logs/$round$copy.log" || tail -20 "$logs/$round$copy.log"
    fi
  done
  round=$((round + 1))
done
echo "$passed of $runs runs passed"
[ "$passed" -eq "$runs" ]
