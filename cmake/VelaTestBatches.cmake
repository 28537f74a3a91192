# Script mode, run after a test program is linked (see vela_add_test): lists
# the program's GoogleTest cases and writes the ctest file that runs them.
#
# A test case costs little; starting its program costs more (0.04 s in
# release, about 0.3 s under the sanitizers, which map their shadow, read
# every library's symbols and check for leaks at the end), and so does what
# a program keeps for all its cases (scenes rendered or tracked once, the
# learned data loaded once): with a process for each suite, the test
# programs' processes took about twice as long in all as one process for
# each program, in release and under the sanitizers alike. So the short
# cases of consecutive suites share a process, up to TEST_CHUNK seconds of
# them, named by the first suite and the count of those after it
# ("<Suite>.*", "<Suite>.*+3"), while a case known to be long (its figure
# in the committed costs is TEST_ALONE seconds or more) runs alone under its
# own name, so that ctest can start it first and spread the long ones over
# the cores. A suite whose short cases add up to more than TEST_CHUNK
# seconds runs in parts of its own, "<Suite>.*#1" ... The committed costs
# hold every case's own figure (scripts/save-test-costs reads them from
# GoogleTest's output); a case without one takes its share of its suite's
# batch figure, or half a second.
#
# Every test runs its program through cmake/vela-test-batch, which fails it
# when the program ends before GoogleTest's end (an exit(0) in a case would
# pass it with the later cases unrun), and the filters written are checked
# to run every listed case exactly once: a case that no filter matches never
# runs, and nothing else would show it.
#
# Inputs (-D): TEST_TARGET, TEST_EXECUTABLE, TEST_BATCH_RUNNER (the path of
# cmake/vela-test-batch), TEST_EMULATOR (a program that wraps every run of
# the test program, or empty), TEST_WORKING_DIR, CTEST_FILE, COSTS_FILE (may
# be missing), TEST_ALONE, TEST_CHUNK, TEST_LABELS (comma separated),
# TEST_TMPDIR, TEST_TIMEOUT (empty: none), TEST_SERIAL (bool). Besides the
# ctest file, it writes the program's case names, one a line, to CTEST_FILE
# with ".cases" appended (for scripts/save-test-costs). With CHECK_ONLY set,
# it writes nothing and only checks the CTEST_FILE there is against the
# program's listing.

cmake_minimum_required(VERSION 3.25)

set(run "[==[${TEST_BATCH_RUNNER}]==] ")
if(NOT TEST_EMULATOR STREQUAL "")
  string(APPEND run "[==[${TEST_EMULATOR}]==] ")
endif()
string(APPEND run "[==[${TEST_EXECUTABLE}]==]")

# Listing runs no case, so it needs no emulator.
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${result}):\n${listing}")
endif()

# The committed costs: "<name> <runs> <seconds>" per line.
if(EXISTS "${COSTS_FILE}")
  file(STRINGS "${COSTS_FILE}" cost_lines)
  foreach(line IN LISTS cost_lines)
    if(line MATCHES "^([^ ]+) [0-9]+ ([0-9.eE+-]+)$")
      set("cost_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    endif()
  endforeach()
endif()

# The committed figure of a test in whole milliseconds (CMake's arithmetic
# is integer), or <default> where it has none.
function(_vela_cost_ms name default out)
  if(DEFINED "cost_${name}")
    set(seconds "${cost_${name}}")
    if(seconds MATCHES "^([0-9]+)\\.?([0-9]*)")
      set(whole "${CMAKE_MATCH_1}")
      string(SUBSTRING "${CMAKE_MATCH_2}000" 0 3 fraction)
      math(EXPR ms "${whole} * 1000 + 1${fraction} - 1000")
      set(${out} ${ms} PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out} ${default} PARENT_SCOPE)
endfunction()

# "Suite." lines open a suite; indented lines are its cases. Comments after
# "#" name type and value parameters.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
set(case_names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.[ ]*$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set("cases_${suite}")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    list(APPEND "cases_${suite}" "${CMAKE_MATCH_1}")
    list(APPEND case_names "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

# Fails the build unless the tests of `script` (a ctest file's text) run
# every case of case_names exactly once, reading their filters as GoogleTest
# does ("*" any text, "?" one character, ":" between patterns).
function(_vela_check_batches script)
  foreach(name IN LISTS case_names)
    set("runs_${name}")
  endforeach()
  set(faults)
  set(tests)
  string(REGEX MATCHALL "add_test\\([^\n]*" added "${script}")
  foreach(line IN LISTS added)
    if(NOT line MATCHES "^add_test\\(\\[==\\[([^]]*)\\]==\\] .*\\[==\\[--gtest_filter=([^]]*)\\]==\\]\\)$")
      list(APPEND faults "a test without a filter: ${line}")
      continue()
    endif()
    set(test "${CMAKE_MATCH_1}")
    set(filter "${CMAKE_MATCH_2}")
    if(test IN_LIST tests)
      list(APPEND faults "two tests named ${test}")
    endif()
    list(APPEND tests "${test}")
    if(filter MATCHES "-")
      list(APPEND faults "${test}: a filter with cases left out is not read here: ${filter}")
      continue()
    endif()
    string(REPLACE ":" ";" patterns "${filter}")
    set(matched)
    foreach(pattern IN LISTS patterns)
      if(NOT pattern MATCHES "[*?]")
        if(pattern IN_LIST case_names)
          list(APPEND matched "${pattern}")
        endif()
        continue()
      endif()
      string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" regex "${pattern}")
      string(REPLACE "*" ".*" regex "${regex}")
      string(REPLACE "?" "." regex "${regex}")
      set(found ${case_names})
      list(FILTER found INCLUDE REGEX "^${regex}$")
      list(APPEND matched ${found})
    endforeach()
    list(REMOVE_DUPLICATES matched)
    if(NOT matched)
      list(APPEND faults "${test} runs no case: ${filter}")
    endif()
    foreach(name IN LISTS matched)
      list(APPEND "runs_${name}" "${test}")
    endforeach()
  endforeach()
  foreach(name IN LISTS case_names)
    list(LENGTH "runs_${name}" runs)
    if(runs EQUAL 0)
      list(APPEND faults "${name} runs in no test")
    elseif(runs GREATER 1)
      list(JOIN "runs_${name}" ", " where)
      list(APPEND faults "${name} runs in ${runs} tests: ${where}")
    endif()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "The tests of ${TEST_TARGET} do not run each of its cases once:\n  ${text}")
  endif()
endfunction()

if(CHECK_ONLY)
  file(READ "${CTEST_FILE}" script)
  _vela_check_batches("${script}")
  return()
endif()

math(EXPR alone_ms "${TEST_ALONE} * 1000")
math(EXPR chunk_ms "${TEST_CHUNK} * 1000")
string(REPLACE "," ";" labels "${TEST_LABELS}")
set(script "")
set(names)

# A test without a figure of its own (a group the costs do not name yet)
# gets the sum of its cases' as its cost, so that ctest still starts it in
# its place among the long ones; ctest's own figures of a name, once it has
# them, are used otherwise.
macro(_vela_add_ctest name filter ms)
  string(APPEND script
    "add_test([==[${name}]==] ${run} [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${labels}]==] ENVIRONMENT [==[TMPDIR=${TEST_TMPDIR}]==]")
  if(NOT DEFINED "cost_${name}")
    math(EXPR cost_whole "${ms} / 1000")
    math(EXPR cost_fraction "${ms} % 1000 + 1000")
    string(SUBSTRING "${cost_fraction}" 1 3 cost_fraction)
    string(APPEND script " COST ${cost_whole}.${cost_fraction}")
  endif()
  if(NOT TEST_TIMEOUT STREQUAL "")
    string(APPEND script " TIMEOUT ${TEST_TIMEOUT}")
  endif()
  if(TEST_SERIAL)
    string(APPEND script " RUN_SERIAL TRUE")
  endif()
  string(APPEND script ")\n")
  list(APPEND names "${name}")
endmacro()

# The suites' short cases not yet given a process, in the listing's order.
set(group_names)
set(group_filters)
set(group_ms 0)
macro(_vela_flush_group)
  if(group_names)
    # "<first suite>.*+<more suites>": ctest pads every name to the longest.
    list(GET group_names 0 group_name)
    list(LENGTH group_names group_size)
    if(group_size GREATER 1)
      math(EXPR group_size "${group_size} - 1")
      string(APPEND group_name "+${group_size}")
    endif()
    list(JOIN group_filters ":" group_filter)
    _vela_add_ctest("${group_name}" "${group_filter}" ${group_ms})
  endif()
  set(group_names)
  set(group_filters)
  set(group_ms 0)
endmacro()

foreach(suite IN LISTS suites)
  # A case without a figure of its own costs its share of what its suite's
  # batch took (or half a second, as most cases take less).
  set(batch_ms 0)
  set(unmeasured 0)
  _vela_cost_ms("${suite}.*" 0 batch_ms)
  set(part 1)
  while(DEFINED "cost_${suite}.*#${part}")
    _vela_cost_ms("${suite}.*#${part}" 0 ms)
    math(EXPR batch_ms "${batch_ms} + ${ms}")
    math(EXPR part "${part} + 1")
  endwhile()
  foreach(case IN LISTS "cases_${suite}")
    if(NOT DEFINED "cost_${suite}.${case}")
      math(EXPR unmeasured "${unmeasured} + 1")
    endif()
  endforeach()
  set(default_ms 500)
  if(batch_ms GREATER 0 AND unmeasured GREATER 0)
    math(EXPR default_ms "${batch_ms} / ${unmeasured}")
  endif()
  set(short)
  set(short_ms 0)
  foreach(case IN LISTS "cases_${suite}")
    _vela_cost_ms("${suite}.${case}" ${default_ms} ms)
    if(ms GREATER_EQUAL alone_ms)
      _vela_add_ctest("${suite}.${case}" "${suite}.${case}" ${ms})
    else()
      list(APPEND short "${suite}.${case}")
      math(EXPR short_ms "${short_ms} + ${ms}")
    endif()
  endforeach()
  list(LENGTH short count)
  list(LENGTH "cases_${suite}" all)
  if(count EQUAL 0)
    continue()
  endif()
  if(short_ms LESS_EQUAL chunk_ms)
    math(EXPR joined_ms "${group_ms} + ${short_ms}")
    if(joined_ms GREATER chunk_ms)
      _vela_flush_group()
    endif()
    list(APPEND group_names "${suite}.*")
    if(count EQUAL all)
      list(APPEND group_filters "${suite}.*")
    else()
      list(APPEND group_filters ${short})
    endif()
    math(EXPR group_ms "${group_ms} + ${short_ms}")
    continue()
  endif()
  # Parts of about equal cost, in the order of the listing.
  math(EXPR parts "(${short_ms} + ${chunk_ms} - 1) / ${chunk_ms}")
  math(EXPR per_part "(${short_ms} + ${parts} - 1) / ${parts}")
  set(part 1)
  set(part_cases)
  set(part_ms 0)
  foreach(name IN LISTS short)
    _vela_cost_ms("${name}" ${default_ms} ms)
    if(part_cases AND part_ms GREATER_EQUAL per_part)
      list(JOIN part_cases ":" filter)
      _vela_add_ctest("${suite}.*#${part}" "${filter}" ${part_ms})
      math(EXPR part "${part} + 1")
      set(part_cases)
      set(part_ms 0)
    endif()
    list(APPEND part_cases "${name}")
    math(EXPR part_ms "${part_ms} + ${ms}")
  endforeach()
  list(JOIN part_cases ":" filter)
  _vela_add_ctest("${suite}.*#${part}" "${filter}" ${part_ms})
endforeach()
_vela_flush_group()

# Later include files of the folder add to these tests by this list (for
# example the leak-check environment of programs that run OpenNI2).
string(APPEND script "set([==[${TEST_TARGET}_TESTS]==] [==[${names}]==])\n")
_vela_check_batches("${script}")
file(WRITE "${CTEST_FILE}" "${script}")
list(JOIN case_names "\n" case_text)
file(WRITE "${CTEST_FILE}.cases" "${case_text}\n")
