#!/usr/bin/env bash
# scripts/test-failures on a made-up checkout whose build tree ctest ran:
# the failure lines of the failed tests only, each under its name, at most
# 40 lines a test, and nothing once every test passes.
#   TestFailuresTest.sh <checkout> <empty folder>
set -euo pipefail
source_dir="$1"
work="$2"
faults=0
fail() { echo "TestFailuresTest: $*" >&2; faults=$((faults + 1)); }

rm -rf "$work"
mkdir -p "$work/scripts" "$work/build/release"
cp "$source_dir/scripts/test-failures" "$work/scripts/"
build="$work/build/release"
# Each test prints what its file holds.
printf '[ RUN      ] Good.One\n[       OK ] Good.One (0 ms)\n' > "$work/good"
printf '%s\n' '[ RUN      ] Bad.One' 'a/b.cpp:12: Failure' 'Expected equality of these values:' '  x' '    Which is: 1' \
  'not shown' '[  FAILED  ] Bad.One (0 ms)' 'vela-test-batch: the test program ended (status 1) in Bad.Two' > "$work/bad"
{
  echo '[ RUN      ] Long.One'
  for i in $(seq 1 30); do printf 'c.cpp:%d: Failure\nline %d\nline\nline\n' "$i" "$i"; done
} > "$work/long"
cat > "$build/CTestTestfile.cmake" <<CTEST
add_test(Good.*+1 cat "$work/good")
add_test(Bad.*+1 sh -c "cat '$work/bad'; exit 1")
add_test(Long.One sh -c "cat '$work/long'; exit 1")
CTEST
ctest --test-dir "$build" >/dev/null 2>&1 && fail "the made-up tests passed"
output="$("$work/scripts/test-failures" release)"
expected='test-failures: what failed in the release build:
  Bad.*+1 (Test Failed.)
    a/b.cpp:12: Failure
    Expected equality of these values:
      x
        Which is: 1
    [  FAILED  ] Bad.One (0 ms)
    vela-test-batch: the test program ended (status 1) in Bad.Two
  Long.One (Test Failed.)'
head="$(head -n 9 <<< "$output")"
[ "$head" = "$expected" ] || fail "the failures are"$'\n'"$head"$'\n'"not"$'\n'"$expected"
long="$(sed -n '/^  Long.One /,$p' <<< "$output")"
[ "$(wc -l <<< "$long")" -eq 42 ] || fail "a long test's lines are not cut at 40: $(wc -l <<< "$long") lines"
tail -n 1 <<< "$long" | grep -q "80 more lines of failure in the output above" || fail "a cut test does not say so"
grep -q "Good" <<< "$output" && fail "a passing test is named: $output"

# Every test passing: nothing.
printf '%s\n' 'add_test(Good.*+1 cat "'"$work"'/good")' > "$build/CTestTestfile.cmake"
ctest --test-dir "$build" >/dev/null 2>&1 || fail "the passing test failed"
output="$("$work/scripts/test-failures" release)"
[ -z "$output" ] || fail "a run without failures gives: $output"

exit $((faults > 0))
