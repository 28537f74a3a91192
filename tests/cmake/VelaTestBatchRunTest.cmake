# What ctest makes of a batch whose cases end the process early or change
# what the whole process sees, and what scripts/test-failures repeats of a
# crash: the probe program's cases (BatchProbe.cpp) batched by
# cmake/VelaTestBatches.cmake, run by ctest as the build runs every test
# program's, once for each way VELA_PROBE asks for.
#   cmake -D SOURCE_DIR=<checkout> -D PROBE=<vela-test-batch-probe> -D CTEST=<ctest>
#         -D WORK_DIR=<folder> -D SANITIZE=<the build's sanitizers> -P VelaTestBatchRunTest.cmake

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
foreach(command awk rm)
  find_program(found_${command} ${command} REQUIRED)
  file(MAKE_DIRECTORY "${WORK_DIR}/bin")
  file(CREATE_LINK "${found_${command}}" "${WORK_DIR}/bin/${command}" SYMBOLIC)
endforeach()

set(not_run "cases not run:.*ProbeEnd.DeathTestsThatEndWithZeroPass.*ProbeState.ChangesWhenAsked.*ProbeLate.RunsLast")
set(later_see_the_start "OK . ProbeState.LaterCasesSeeTheProcessAsItStarted")
set(ended_in "before GoogleTest's end.*${not_run}")
# A crash shows the stacks of every thread: that of the thread that crashed
# and that of the case's thread, which waits for it. The sanitizers' builds
# name functions without their class, from their line tables, and end a
# fault with their own report after the stacks.
set(test_body "ProbeEnd_EndsWhenAsked_Test::TestBody")
set(child_body "ProbeEnd_DeathTestsThatCrashUnaskedShowTheirStacks_Test::TestBody")
# How a death test tells its child's end.
set(child_end "Terminated by signal 11")
# A frame of the program itself, as the C library prints it without gdb: at
# an offset in a position-independent program, at its address in the
# sanitizer build's.
set(own_frame "vela-test-batch-probe.\\+0x")
set(fault_status 139)
set(bus_status 135)
set(segv_report "")
set(bus_report "")
if(SANITIZE MATCHES "address")
  set(test_body "TestBody .. at .*BatchProbe.cpp")
  set(child_body "${test_body}")
  set(child_end "Exited with exit status 1")
  set(own_frame "vela-test-batch-probe.0x")
  set(fault_status 1)
  set(bus_status 1)
  set(segv_report "|AddressSanitizer: SEGV on unknown address 0x0")
  set(bus_report "|AddressSanitizer: BUS")
endif()
set(stacks "the stacks of its threads:|ProbeCrashingThread|${test_body}|end of the stacks")
# Without the debugger's stacks, the crashed thread's frames below its
# signal's frame, marked as gdb marks it, start at the probe's own (each
# line of the output after ctest's number of the test).
set(crashed_alone "the stack of the thread that crashed alone|<signal handler called>\n[0-9]+: #[0-9]+  [^\n]*${own_frame}|end of the stacks${segv_report}")
set(no_stacks "!the stacks of its threads")
set(segv "ended \\(status ${fault_status}\\) in ProbeEnd.EndsWhenAsked, ${ended_in}|got SIGSEGV, segmentation fault at address 0x0|${stacks}${segv_report}")
# A death test's child that crashed unasked: its stacks, each line marked as
# the death test marks its child's output, within the death test's failure.
set(child_crashed "${child_end}|DEATH   . vela-test: the test program got SIGSEGV, segmentation fault at address 0x0")
set(child_stacks "${child_crashed}|the stacks of its threads:|ProbeCrashingThread|${child_body}|end of the stacks${segv_report}")
set(child_failed "FAILED  . ProbeEnd.DeathTestsThatCrashUnaskedShowTheirStacks")
set(child_alone "the stack of the thread that crashed alone|<signal handler called>\n[0-9]+: .  DEATH   . #[0-9]+  [^\n]*${own_frame}|end of the stacks${segv_report}")
set(bus "ended \\(status ${bus_status}\\) in ProbeEnd.EndsWhenAsked, ${ended_in}|got SIGBUS, bus error at address|${stacks}${bus_report}")
# VELA_PROBE (changes between commas are made together) | whether the batch
# passes | what its output must hold, each pattern in turn, or, after "!",
# must not, or, after "@", what scripts/test-failures repeats of it (no
# brackets or semicolons: the list would not split as written)
set(cases
  "|pass|PASSED  . 10 tests|${no_stacks}"
  "exit|fail|ended \\(status 0\\) in ProbeEnd.EndsWhenAsked, ${ended_in}|${no_stacks}"
  "_exit|fail|ended \\(status 0\\) in ProbeEnd.EndsWhenAsked, ${ended_in}"
  "abort|fail|ended \\(status 134\\) in ProbeEnd.EndsWhenAsked, ${ended_in}|got SIGABRT, aborted|the stacks of its threads:.*${test_body}.*end of the stacks"
  "segv|fail|${segv}|@    #[0-9]+  [^\n]*ProbeCrashingThread"
  "bus|fail|${bus}"
  "segv without gdb|fail|ended \\(status ${fault_status}\\) in ProbeEnd.EndsWhenAsked|no gdb on PATH. ${crashed_alone}|@no gdb on PATH.*\n    #[0-9]+  [^\n]*${own_frame}"
  "segv with a gdb that cannot attach|fail|ended \\(status ${fault_status}\\) in ProbeEnd.EndsWhenAsked|ptrace: Operation not permitted|gdb did not show the stacks. ${crashed_alone}|@gdb did not show the stacks.*\n    #[0-9]+  [^\n]*${own_frame}"
  "crashing death tests|pass|OK . ProbeEnd.DeathTestsThatCrashAsAskedShowNoStacks|${no_stacks}"
  "crashing threadsafe death test child|fail|${child_stacks}|${child_failed}|@got SIGSEGV[^\n]*\n    #[0-9]+  [^\n]*ProbeCrashingThread"
  "crashing fast death test child|fail|${child_stacks}|${child_failed}"
  "crashing threadsafe death test child without gdb|fail|${child_crashed}|no gdb on PATH. ${child_alone}|${child_failed}"
  "child returns|fail|ProbeEnd.EndsWhenAsked: a child process of this case went on past the case's end. it ends here.*a child process of ProbeEnd.EndsWhenAsked went on past the case's end.*FAILED  . ProbeEnd.EndsWhenAsked"
  "setenv|fail|ProbeState.ChangesWhenAsked.*environment: VELA_PROBE_MARK is \"1\", was unset.*${later_see_the_start}"
  "setenv again|fail|environment: VELA_PROBE is \"another\", was \"setenv again\".*${later_see_the_start}"
  "unsetenv|fail|environment: VELA_PROBE is unset, was \"unsetenv\".*${later_see_the_start}"
  "signal|fail|the handling of signal 10 .*${later_see_the_start}"
  "blocked|fail|the blocked signals.*${later_see_the_start}"
  "limit|fail|resource limit 7\n.*${later_see_the_start}"
  "umask|fail|the file mode mask: .*${later_see_the_start}"
  "cwd|fail|the working directory: /, was .*${later_see_the_start}"
  "locale|fail|the C locale: .*${later_see_the_start}"
  "rounding|fail|the floating-point modes: rounding\n.*${later_see_the_start}"
  "stream|fail|the flags of standard stream 1.*${later_see_the_start}"
  "c++ locale,alarm,virtual timer,profiling timer,traps,flush to zero,stream file|fail|the C\\+\\+ global locale: \\* .a locale without a name, made of another's facets., was |!the C locale|a pending alarm .ITIMER_REAL., in 1000 s. it is cancelled|a pending ITIMER_VIRTUAL timer, in|a pending ITIMER_PROF timer, in|the floating-point modes: traps, flush-to-zero\n|standard stream 2 is another file .it stays so|${later_see_the_start}"
  "log|fail|the log's default severity: 2, was 10.*${later_see_the_start}"
  "suite|fail|this suite's set-up or tear-down changed what the whole process sees.*VELA_PROBE_SUITE.*OK . ProbeLate.SeesNoStateOfTheSuiteBefore")

# Appends to faults what output lacks of the patterns, or holds of those it
# must not.
function(check_output asked output patterns)
  set(found "${faults}")
  foreach(pattern IN LISTS patterns)
    if(pattern MATCHES "^!(.*)$")
      # Kept: the next match clears CMAKE_MATCH_1.
      set(unwanted "${CMAKE_MATCH_1}")
      if(output MATCHES "${unwanted}")
        list(APPEND found "VELA_PROBE=${asked}: \"${unwanted}\" in:\n${output}")
      endif()
    elseif(NOT output MATCHES "${pattern}")
      list(APPEND found "VELA_PROBE=${asked}: no \"${pattern}\" in:\n${output}")
    endif()
  endforeach()
  set(faults "${found}" PARENT_SCOPE)
endfunction()

# The checks name what they miss and what they find.
set(faults)
check_output(made-up "a b" "a;!b;c")
set(expected "VELA_PROBE=made-up: \"b\" in:\na b;VELA_PROBE=made-up: no \"c\" in:\na b")
if(NOT faults STREQUAL expected)
  message(FATAL_ERROR "the checks of made-up output report\n${faults}\nnot\n${expected}")
endif()

# scripts/test-failures on the runs below, as if from a build tree.
file(MAKE_DIRECTORY "${WORK_DIR}/checkout/scripts" "${WORK_DIR}/checkout/build/probe")
file(COPY "${SOURCE_DIR}/scripts/test-failures" DESTINATION "${WORK_DIR}/checkout/scripts")
file(CREATE_LINK "${WORK_DIR}/Testing" "${WORK_DIR}/checkout/build/probe/Testing" SYMBOLIC)

set(faults)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 asked)
  list(GET fields 1 expected)
  list(SUBLIST fields 2 -1 patterns)
  # Without gdb: a PATH of the commands the batch wrapper runs alone.
  set(path "$ENV{PATH}")
  set(probe "${asked}")
  if(asked MATCHES "^(.*) without gdb$")
    set(probe "${CMAKE_MATCH_1}")
    set(path "${WORK_DIR}/bin")
  elseif(asked MATCHES "^(.*) with a gdb that cannot attach$")
    set(probe "${CMAKE_MATCH_1}")
    set(path "${SOURCE_DIR}/tests/cmake/gdb-that-cannot-attach:${WORK_DIR}/bin")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "VELA_PROBE=${probe}" "PATH=${path}" "${CTEST}" --test-dir "${WORK_DIR}" -V
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    set(outcome pass)
  else()
    set(outcome fail)
  endif()
  if(NOT outcome STREQUAL expected)
    list(APPEND faults "VELA_PROBE=${asked}: the batch should ${expected}:\n${output}")
  endif()
  set(in_output)
  set(in_summary)
  foreach(pattern IN LISTS patterns)
    if(pattern MATCHES "^@(.*)$")
      list(APPEND in_summary "${CMAKE_MATCH_1}")
    else()
      list(APPEND in_output "${pattern}")
    endif()
  endforeach()
  check_output("${asked}" "${output}" "${in_output}")
  if(in_summary)
    execute_process(COMMAND "${WORK_DIR}/checkout/scripts/test-failures" probe
      OUTPUT_VARIABLE summary ERROR_VARIABLE summary)
    check_output("${asked}, scripts/test-failures" "${summary}" "${in_summary}")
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
