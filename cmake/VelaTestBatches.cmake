# Script mode, run after a test program is linked (see vela_add_test): lists
# the program's GoogleTest cases and writes the ctest file that runs them.
#
# A test case costs little; starting its program costs more (0.2 s in
# release, about 0.5 s under the sanitizers, which map their shadow and
# read every library's symbols). So the cases of one suite run in one
# process, "<Suite>.*", while a case known to be long (its figure in the
# committed costs is TEST_ALONE seconds or more) runs alone under its own
# name, as before, so that ctest can start it first and spread the long ones
# over the cores. A suite whose short cases add up to more than TEST_CHUNK
# seconds runs in parts, "<Suite>.*#1" ... A case with no figure of its own
# takes its share of its batch's figure: a batch that scripts/save-test-costs
# found long is split up by the next build, and its long cases then keep
# figures of their own.
#
# Inputs (-D): TEST_TARGET, TEST_EXECUTABLE, TEST_EMULATOR (a program that
# wraps every run of the test program, or empty), TEST_WORKING_DIR, CTEST_FILE,
# COSTS_FILE (may be missing), TEST_ALONE, TEST_CHUNK, TEST_LABELS (comma
# separated), TEST_TMPDIR, TEST_TIMEOUT (empty: none), TEST_SERIAL (bool).

cmake_minimum_required(VERSION 3.25)

set(run)
if(NOT TEST_EMULATOR STREQUAL "")
  set(run "[==[${TEST_EMULATOR}]==] ")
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
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.[ ]*$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set("cases_${suite}")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    list(APPEND "cases_${suite}" "${CMAKE_MATCH_1}")
  endif()
endforeach()

math(EXPR alone_ms "${TEST_ALONE} * 1000")
math(EXPR chunk_ms "${TEST_CHUNK} * 1000")
string(REPLACE "," ";" labels "${TEST_LABELS}")
set(script "")
set(names)

macro(_vela_add_ctest name filter)
  string(APPEND script
    "add_test([==[${name}]==] ${run} [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${labels}]==] ENVIRONMENT [==[TMPDIR=${TEST_TMPDIR}]==]")
  if(NOT TEST_TIMEOUT STREQUAL "")
    string(APPEND script " TIMEOUT ${TEST_TIMEOUT}")
  endif()
  if(TEST_SERIAL)
    string(APPEND script " RUN_SERIAL TRUE")
  endif()
  string(APPEND script ")\n")
  list(APPEND names "${name}")
endmacro()

foreach(suite IN LISTS suites)
  # A case without a figure of its own costs its share of what its suite's
  # batch took (or half a second, as most cases take less): so a batch found
  # long is split up by the next build.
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
      _vela_add_ctest("${suite}.${case}" "${suite}.${case}")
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
    if(count EQUAL all)
      _vela_add_ctest("${suite}.*" "${suite}.*")
    else()
      list(JOIN short ":" filter)
      _vela_add_ctest("${suite}.*" "${filter}")
    endif()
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
      _vela_add_ctest("${suite}.*#${part}" "${filter}")
      math(EXPR part "${part} + 1")
      set(part_cases)
      set(part_ms 0)
    endif()
    list(APPEND part_cases "${name}")
    math(EXPR part_ms "${part_ms} + ${ms}")
  endforeach()
  list(JOIN part_cases ":" filter)
  _vela_add_ctest("${suite}.*#${part}" "${filter}")
endforeach()

# Later include files of the folder add to these tests by this list (for
# example the leak-check environment of programs that run OpenNI2).
string(APPEND script "set([==[${TEST_TARGET}_TESTS]==] [==[${names}]==])\n")
file(WRITE "${CTEST_FILE}" "${script}")
