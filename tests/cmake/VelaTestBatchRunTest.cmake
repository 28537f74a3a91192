# What ctest makes of a batch whose cases end the process early or change
# what the whole process sees: the probe program's cases (BatchProbe.cpp)
# batched by cmake/VelaTestBatches.cmake, run by ctest as the build runs
# every test program's, once for each way VELA_PROBE asks for.
#   cmake -D SOURCE_DIR=<checkout> -D PROBE=<vela-test-batch-probe> -D CTEST=<ctest>
#         -D WORK_DIR=<folder> -P VelaTestBatchRunTest.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/tmp")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -D TEST_TARGET=Probe -D "TEST_EXECUTABLE=${PROBE}"
    -D "TEST_BATCH_RUNNER=${SOURCE_DIR}/cmake/vela-test-batch" -D TEST_EMULATOR= -D "TEST_WORKING_DIR=${WORK_DIR}"
    -D "CTEST_FILE=${WORK_DIR}/tests.cmake" -D COSTS_FILE= -D TEST_ALONE=5 -D TEST_CHUNK=60 -D TEST_LABELS=unit
    -D "TEST_TMPDIR=${WORK_DIR}/tmp" -D TEST_TIMEOUT=60 -D TEST_SERIAL=
    -P "${SOURCE_DIR}/cmake/VelaTestBatches.cmake"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the probe's tests were not written: ${output}")
endif()
file(WRITE "${WORK_DIR}/CTestTestfile.cmake" "include([==[${WORK_DIR}/tests.cmake]==])\n")

set(not_run "cases not run:.*ProbeEnd.DeathTestsThatEndWithZeroPass.*ProbeState.ChangesWhenAsked.*ProbeLate.RunsLast")
set(later_see_the_start "OK . ProbeState.LaterCasesSeeTheProcessAsItStarted")
# VELA_PROBE | whether the batch passes | what its output must hold (no
# brackets or semicolons: the list would not split as written)
set(cases
  "|pass|PASSED  . 8 tests"
  "exit|fail|ended \\(status 0\\) in ProbeEnd.EndsWhenAsked, before GoogleTest's end.*${not_run}"
  "_exit|fail|ended \\(status 0\\) in ProbeEnd.EndsWhenAsked, before GoogleTest's end.*${not_run}"
  "abort|fail|ended \\(status 134\\) in ProbeEnd.EndsWhenAsked, before GoogleTest's end.*${not_run}"
  "child returns|fail|ProbeEnd.EndsWhenAsked: a child process of this case went on past the case's end. it ends here.*a child process of ProbeEnd.EndsWhenAsked went on past the case's end.*FAILED  . ProbeEnd.EndsWhenAsked"
  "setenv|fail|ProbeState.ChangesWhenAsked.*environment: VELA_PROBE_MARK is \"1\", was unset.*${later_see_the_start}"
  "unsetenv|fail|environment: VELA_PROBE is unset, was \"unsetenv\".*${later_see_the_start}"
  "signal|fail|the handling of signal 10 .*${later_see_the_start}"
  "blocked|fail|the blocked signals.*${later_see_the_start}"
  "limit|fail|resource limit 7\n.*${later_see_the_start}"
  "umask|fail|the file mode mask: .*${later_see_the_start}"
  "cwd|fail|the working directory: /, was .*${later_see_the_start}"
  "locale|fail|the locale: .*${later_see_the_start}"
  "rounding|fail|the floating-point rounding, traps or flush-to-zero modes.*${later_see_the_start}"
  "stream|fail|the flags of standard stream 1.*${later_see_the_start}"
  "log|fail|the log's default severity: 2, was 10.*${later_see_the_start}"
  "suite|fail|this suite's set-up or tear-down changed what the whole process sees.*VELA_PROBE_SUITE.*OK . ProbeLate.SeesNoStateOfTheSuiteBefore")
set(faults)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 asked)
  list(GET fields 1 expected)
  list(GET fields 2 pattern)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "VELA_PROBE=${asked}" "${CTEST}" --test-dir "${WORK_DIR}" -V
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    set(outcome pass)
  else()
    set(outcome fail)
  endif()
  if(NOT outcome STREQUAL expected)
    list(APPEND faults "VELA_PROBE=${asked}: the batch should ${expected}:\n${output}")
  elseif(NOT output MATCHES "${pattern}")
    list(APPEND faults "VELA_PROBE=${asked}: no \"${pattern}\" in:\n${output}")
  endif()
  file(GLOB left "${WORK_DIR}/tmp/*")
  if(left)
    list(APPEND faults "VELA_PROBE=${asked}: left behind: ${left}")
    file(REMOVE_RECURSE ${left})
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n\n" text)
  message(FATAL_ERROR "${text}")
endif()
