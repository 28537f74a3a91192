# cmake/VelaTestBatches.cmake on made-up programs: the tests it writes for
# their listings and costs, and its refusal of tests that do not run every
# listed case exactly once.
#   cmake -D SOURCE_DIR=<checkout> -D WORK_DIR=<empty folder> -P VelaTestBatchesTest.cmake

cmake_minimum_required(VERSION 3.25)

set(faults)
macro(fault text)
  list(APPEND faults "${text}")
endmacro()

# A program that prints `listing` for --gtest_list_tests, in dir.
function(make_program dir listing)
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/listing.txt" "${listing}")
  file(WRITE "${dir}/program" "#!/bin/sh\ncat '${dir}/listing.txt'\n")
  file(CHMOD "${dir}/program" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# Runs the script for the program in dir, its costs `costs` (lines), with
# TEST_CHUNK `chunk`; sets <prefix>_result, <prefix>_output and
# <prefix>_tests ("<name> <filter>" of each test written, in order).
function(batch dir costs chunk prefix)
  file(WRITE "${dir}/costs.txt" "${costs}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -D TEST_TARGET=Made -D "TEST_EXECUTABLE=${dir}/program"
      -D TEST_BATCH_RUNNER=/runner -D TEST_EMULATOR= -D "TEST_WORKING_DIR=${dir}"
      -D "CTEST_FILE=${dir}/tests.cmake" -D "COSTS_FILE=${dir}/costs.txt" -D TEST_ALONE=5
      -D TEST_CHUNK=${chunk} -D TEST_LABELS=unit -D TEST_TMPDIR=/tmp -D TEST_TIMEOUT= -D TEST_SERIAL=
      ${ARGN} -P "${SOURCE_DIR}/cmake/VelaTestBatches.cmake"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(tests)
  if(EXISTS "${dir}/tests.cmake")
    file(STRINGS "${dir}/tests.cmake" lines REGEX "^add_test")
    foreach(line IN LISTS lines)
      if(line MATCHES "^add_test\\(\\[==\\[([^]]*)\\]==\\] \\[==\\[/runner\\]==\\] \\[==\\[[^]]*/program\\]==\\] \\[==\\[--gtest_filter=([^]]*)\\]==\\]\\)$")
        list(APPEND tests "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
      else()
        list(APPEND tests "unread: ${line}")
      endif()
    endforeach()
  endif()
  set(${prefix}_result "${result}" PARENT_SCOPE)
  set(${prefix}_output "${output}" PARENT_SCOPE)
  set(${prefix}_tests "${tests}" PARENT_SCOPE)
endfunction()

# The script's run of batch(... <prefix>) succeeded and wrote the tests
# given ("<name> <filter>").
function(expect_tests prefix)
  if(NOT ${prefix}_result EQUAL 0)
    set(faults ${faults} "${prefix}: the script failed: ${${prefix}_output}" PARENT_SCOPE)
    return()
  endif()
  list(JOIN ${prefix}_tests "\n    " actual_text)
  list(JOIN ARGN "\n    " expected_text)
  if(NOT actual_text STREQUAL expected_text)
    set(faults ${faults} "${prefix}: the tests written are\n    ${actual_text}\n  not\n    ${expected_text}" PARENT_SCOPE)
  endif()
endfunction()

# Suites whose names begin alike, typed and parameterized ones, a long case
# that runs alone while its suite's short one joins the others.
set(dir "${WORK_DIR}/mixed")
make_program("${dir}" [=[Foo.
  A
  B
FooBar.
  C
Typed/0.  # TypeParam = int
  Works
Typed/1.  # TypeParam = float
  Works
Params/Suite.
  Case/0  # GetParam() = 1
  Case/1  # GetParam() = 2
Long.
  Short
  Slow
]=])
batch("${dir}" "Long.Slow 1 9.0\n" 60 mixed)
expect_tests(mixed
  "Long.Slow Long.Slow"
  "Foo.*+5 Foo.*:FooBar.*:Typed/0.*:Typed/1.*:Params/Suite.*:Long.Short")
set(cases)
if(EXISTS "${dir}/tests.cmake.cases")
  file(READ "${dir}/tests.cmake.cases" cases)
endif()
if(NOT cases STREQUAL "Foo.A\nFoo.B\nFooBar.C\nTyped/0.Works\nTyped/1.Works\nParams/Suite.Case/0\nParams/Suite.Case/1\nLong.Short\nLong.Slow\n")
  fault("mixed: the cases file holds\n${cases}")
endif()
set(mixed_file)
if(EXISTS "${dir}/tests.cmake")
  file(READ "${dir}/tests.cmake" mixed_file)
endif()

# A suite longer than a chunk runs in parts of about equal cost, between
# suites that share a process.
set(dir "${WORK_DIR}/parts")
make_program("${dir}" [=[Before.
  One
Big.
  C1
  C2
  C3
  C4
  C5
  C6
After.
  One
]=])
batch("${dir}" "Before.One 1 0.5\nBig.C1 1 0.4\nBig.C2 1 0.4\nBig.C3 1 0.4\nBig.C4 1 0.4\nBig.C5 1 0.4\nBig.C6 1 0.4\nAfter.One 1 0.3\n" 1 parts)
expect_tests(parts
  "Big.*#1 Big.C1:Big.C2"
  "Big.*#2 Big.C3:Big.C4"
  "Big.*#3 Big.C5:Big.C6"
  "Before.*+1 Before.*:After.*")

# Tests that do not run every case once are refused, each fault named; the
# tests the script writes itself pass the same check.
set(dir "${WORK_DIR}/mixed")
set(good_line "add_test([==[Foo.*+5]==] [==[/runner]==] [==[${dir}/program]==] [==[--gtest_filter=Foo.*:FooBar.*:Typed/0.*:Typed/1.*:Params/Suite.*:Long.Short]==])")
string(FIND "${mixed_file}" "${good_line}" at)
if(at LESS 0)
  fault("refusals: the mixed program's file has no line\n  ${good_line}")
endif()
function(extra name filter out)
  set(${out} "add_test([==[${name}]==] [==[/runner]==] [==[${dir}/program]==] [==[--gtest_filter=${filter}]==])\n" PARENT_SCOPE)
endfunction()
extra(Extra "Foo.A" foo_a)
extra(Extra "Fo*" fo_star)
extra(Extra "Missing.*:Foo.Z" missing)
extra(Extra "Foo.*-Foo.A" negative)
extra(Long.Slow "Long.Slow" same_name)
string(REPLACE "${good_line}\n" "" without_group "${mixed_file}")
string(REPLACE "[==[--gtest_filter=Long.Slow]==]" "[==[--gtest_filter=Long.S?ow]==]" wildcard_one "${mixed_file}")
# Checks `text` as a program's ctest file: `expected` is what the refusal
# must say, or empty where it must be accepted.
function(check name text expected)
  file(WRITE "${WORK_DIR}/check/tests.cmake" "${text}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -D CHECK_ONLY=ON -D TEST_TARGET=Made -D "TEST_EXECUTABLE=${dir}/program"
      -D "TEST_WORKING_DIR=${dir}" -D "CTEST_FILE=${WORK_DIR}/check/tests.cmake"
      -P "${SOURCE_DIR}/cmake/VelaTestBatches.cmake"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REPLACE "\n" " " output "${output}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      set(faults ${faults} "${name}: refused: ${output}" PARENT_SCOPE)
    endif()
  elseif(result EQUAL 0)
    set(faults ${faults} "${name}: accepted" PARENT_SCOPE)
  elseif(NOT output MATCHES "do not run each of its cases once.*${expected}")
    set(faults ${faults} "${name}: refused without saying ${expected}: ${output}" PARENT_SCOPE)
  endif()
endfunction()
check("as written" "${mixed_file}" "")
check("the same case by a wildcard" "${wildcard_one}" "")
check("the last group left out" "${without_group}"
  "Foo.A runs in no test.*Foo.B runs in no test.*FooBar.C runs in no test.*Typed/1.Works runs in no test.*Params/Suite.Case/1 runs in no test.*Long.Short runs in no test")
check("a case twice" "${mixed_file}${foo_a}" "Foo.A runs in 2 tests: Foo.\\*\\+5, Extra")
check("a suite's prefix" "${mixed_file}${fo_star}" "Foo.A runs in 2 tests.*FooBar.C runs in 2 tests: Foo.\\*\\+5, Extra")
check("a filter of no case" "${mixed_file}${missing}" "Extra runs no case: Missing.\\*:Foo.Z")
check("a negative filter" "${mixed_file}${negative}" "Extra: a filter with cases left out is not read here")
check("two tests of one name" "${mixed_file}${same_name}" "two tests named Long.Slow")

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
