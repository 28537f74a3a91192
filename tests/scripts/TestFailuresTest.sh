#!/usr/bin/env bash
# scripts/test-failures on a made-up checkout whose build tree ctest ran:
# the failure lines of the failed tests only, each under its name, with the
# cases a batch did not run and the frames of a crashed thread (from gdb or
# without it, in the test program or a death test's child), at most 40 lines a test, and nothing once every test passes;
# without its argument or with a misspelt one, how to call it.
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
  'not shown' '[  FAILED  ] Bad.One (0 ms)' 'vela-test-batch: the test program ended (status 1) in Bad.Two' \
  'vela-test-batch: cases not run:' '  Bad.Three' '  Late.One' 'not shown either' '  indented, not shown' > "$work/bad"
# As the test programs' main and gdb show a crash.
printf '%s\n' '[ RUN      ] Crash.One' '' \
  'vela-test: the test program got SIGSEGV, segmentation fault at address 0x0 (process 7); the stacks of its threads:' \
  '[New LWP 8]' '' 'Thread 2 (Thread 0x2 (LWP 8) "CrashTests"):' '#0  0x1 in nanosleep ()' '#1  0x2 in OnCrash(int) ()' \
  '#2  <signal handler called>' '#3  0x3 in Crashing() ()' '#4  0x4 in start_thread ()' '' \
  'Thread 1 (Thread 0x1 (LWP 7) "CrashTests"):' '#0  0x5 in pthread_join ()' '#1  0x6 in Crash_One_Test::TestBody() ()' \
  '[Inferior 1 (process 7) detached]' 'vela-test: end of the stacks' \
  'vela-test-batch: the test program ended (status 139) in Crash.One, before GoogleTest'"'"'s end' > "$work/crash"
# And without gdb, or where it could not attach.
printf '%s\n' '[ RUN      ] Crash.Two' '' \
  'vela-test: the test program got SIGBUS, bus error at address 0x9 (process 9); the stacks of its threads:' \
  'vela-test: no gdb on PATH; the stack of the thread that crashed alone, without names of local functions:' \
  '#0  ./CrashTests(+0x1) [0x11]' '#1  ./CrashTests(+0x2) [0x12]' '#2  <signal handler called>' \
  '#3  ./CrashTests(+0x3) [0x13]' '#4  /lib/libc.so.6(+0x4) [0x14]' 'vela-test: end of the stacks' \
  'vela-test-batch: the test program ended (status 135) in Crash.Two, before GoogleTest'"'"'s end' > "$work/crash-alone"
# And in a death test's child, whose lines the death test marks.
printf '%s\n' '[ RUN      ] Crash.Three' 'a/c.cpp:5: Failure' 'Death test: Child()' \
  '    Result: died but not with expected exit code:' '            Killed by signal 11 (core dumped)' \
  'Actual msg:' '[  DEATH   ] ' \
  '[  DEATH   ] vela-test: the test program got SIGSEGV, segmentation fault at address 0x0 (process 5); the stacks of its threads:' \
  '[  DEATH   ] Thread 1 (Thread 0x1 (LWP 5) "CrashTests"):' '[  DEATH   ] #0  0x1 in nanosleep ()' \
  '[  DEATH   ] #1  <signal handler called>' '[  DEATH   ] #2  0x3 in Crashing() ()' \
  '[  DEATH   ] [Inferior 1 (process 5) detached]' '[  DEATH   ] vela-test: end of the stacks' \
  '[  FAILED  ] Crash.Three (900 ms)' > "$work/crash-child"
{
  echo '[ RUN      ] Long.One'
  for i in $(seq 1 30); do printf 'c.cpp:%d: Failure\nline %d\nline\nline\n' "$i" "$i"; done
} > "$work/long"
cat > "$build/CTestTestfile.cmake" <<CTEST
add_test(Good.*+1 cat "$work/good")
add_test(Bad.*+1 sh -c "cat '$work/bad'; exit 1")
add_test(Crash.One sh -c "cat '$work/crash'; exit 139")
add_test(Crash.Two sh -c "cat '$work/crash-alone'; exit 135")
add_test(Crash.Three sh -c "cat '$work/crash-child'; exit 1")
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
    vela-test-batch: cases not run:
      Bad.Three
      Late.One
  Crash.One (Test Failed.)
    vela-test: the test program got SIGSEGV, segmentation fault at address 0x0 (process 7); the stacks of its threads:
    #3  0x3 in Crashing() ()
    #4  0x4 in start_thread ()
    vela-test-batch: the test program ended (status 139) in Crash.One, before GoogleTest'"'"'s end
  Crash.Two (Test Failed.)
    vela-test: the test program got SIGBUS, bus error at address 0x9 (process 9); the stacks of its threads:
    vela-test: no gdb on PATH; the stack of the thread that crashed alone, without names of local functions:
    #3  ./CrashTests(+0x3) [0x13]
    #4  /lib/libc.so.6(+0x4) [0x14]
    vela-test-batch: the test program ended (status 135) in Crash.Two, before GoogleTest'"'"'s end
  Crash.Three (Test Failed.)
    a/c.cpp:5: Failure
    Death test: Child()
        Result: died but not with expected exit code:
                Killed by signal 11 (core dumped)
    vela-test: the test program got SIGSEGV, segmentation fault at address 0x0 (process 5); the stacks of its threads:
    #2  0x3 in Crashing() ()
    [  FAILED  ] Crash.Three (900 ms)
  Long.One (Test Failed.)'
head="$(head -n "$(wc -l <<< "$expected")" <<< "$output")"
[ "$head" = "$expected" ] || fail "the failures are"$'\n'"$head"$'\n'"not"$'\n'"$expected"
long="$(sed -n '/^  Long.One /,$p' <<< "$output")"
[ "$(wc -l <<< "$long")" -eq 42 ] || fail "a long test's lines are not cut at 40: $(wc -l <<< "$long") lines"
tail -n 1 <<< "$long" | grep -q "80 more lines of failure in the output above" || fail "a cut test does not say so"
grep -q "Good" <<< "$output" && fail "a passing test is named: $output"

# Without its argument, or with a configuration that has no build tree (it
# would pass for a run without failures): how to call it, and a failure.
for arguments in "" "relase"; do
  status=0
  usage="$("$work/scripts/test-failures" $arguments 2>&1)" || status=$?
  [ "$status" -eq 2 ] || fail "with arguments '$arguments' it ends with status $status"
  grep -q "^usage: .*test-failures <release|asan>" <<< "$usage" || fail "with arguments '$arguments' it says: $usage"
done
grep -q "^test-failures: there is no build/relase$" <<< "$usage" || fail "a misspelt configuration is not named: $usage"

# Every test passing: nothing.
printf '%s\n' 'add_test(Good.*+1 cat "'"$work"'/good")' > "$build/CTestTestfile.cmake"
ctest --test-dir "$build" >/dev/null 2>&1 || fail "the passing test failed"
output="$("$work/scripts/test-failures" release)"
[ -z "$output" ] || fail "a run without failures gives: $output"

exit $((faults > 0))
