#!/usr/bin/env bash
# scripts/save-test-costs on a made-up checkout and build tree: the figures
# it writes where every program was built, and where some were not (their
# committed figures are kept, and it says so).
#   SaveTestCostsTest.sh <checkout> <empty folder>
set -euo pipefail
source_dir="$1"
work="$2"
faults=0
fail() { echo "SaveTestCostsTest: $*" >&2; faults=$((faults + 1)); }

# A checkout of only the script and the committed figures (standard input),
# and a build tree: ctest's tests, the built programs' case names, ctest's
# figures and the last run's log.
setup() {
  local tests="$1" cases="$2" ctest="$3" log="$4" build="$work/build/release"
  rm -rf "$work"
  mkdir -p "$work/scripts" "$work/tests/costs" "$build/Testing/Temporary" "$build/tests"
  cp "$source_dir/scripts/save-test-costs" "$work/scripts/"
  cat > "$work/tests/costs/release.txt"
  printf '%b' "$tests" > "$build/CTestTestfile.cmake"
  printf '%b' "$cases" > "$build/tests/Built_tests.cmake.cases"
  printf '%b---\n' "$ctest" > "$build/Testing/Temporary/CTestCostData.txt"
  printf '%b' "$log" > "$build/Testing/Temporary/LastTest.log"
}

expect_costs() {
  local what="$1" expected written
  expected="$(cat)"
  written="$(cat "$work/tests/costs/release.txt")"
  [ "$written" = "$expected" ] || fail "$what: the figures written are"$'\n'"$written"$'\n'"not"$'\n'"$expected"
}

committed='Built.* 1 2.000
Built.One 1 1.000
Built.Two 1 1.000
Gone.Case 1 3.000
Other.*+2 1 4.000
Other.Case 1 7.000
Quiet.Alone 1 6.000'
tests='add_test([==[Built.*]==] true)\nadd_test([==[Quiet.Alone]==] true)\n'
cases='Built.One\nBuilt.Two\nQuiet.Alone\n'
log='[       OK ] Built.One (1500 ms)\n'

# Every program built: names the tree no longer has are dropped; a test this
# run did not measure (Quiet.Alone) keeps its committed figure.
setup "$tests" "$cases" 'Built.* 3 2.5\n' "$log" <<< "$committed"
output="$("$work/scripts/save-test-costs" release)"
expect_costs "every program built" <<'COSTS'
Built.* 3 2.5
Built.One 1 1.500
Built.Two 1 1.000
Quiet.Alone 1 6.000
COSTS
if grep -q "kept" <<< "$output"; then fail "every program built: it says it kept figures: $output"; fi

# OtherTests not built: its figures, and any others the built programs do not
# name, are kept, and it says how many and for which program.
setup "${tests}add_test([==[OtherTests_NOT_BUILT]==] [==[OtherTests_NOT_BUILT]==])\n" "$cases" \
  'Built.* 3 2.5\nOtherTests_NOT_BUILT 1 0.01\n' "$log" <<< "$committed"
output="$("$work/scripts/save-test-costs" release)"
expect_costs "a program not built" <<'COSTS'
Built.* 3 2.5
Built.One 1 1.500
Built.Two 1 1.000
Gone.Case 1 3.000
Other.*+2 1 4.000
Other.Case 1 7.000
Quiet.Alone 1 6.000
COSTS
grep -q "kept 3 committed figures .*programs not built: OtherTests$" <<< "$output" ||
  fail "a program not built: it does not say what it kept: $output"

exit $((faults > 0))
