# Script mode: the check that the committed seeds are what their writers
# write now. Runs the seed generator into an empty scratch folder and fails
# where a seed it writes differs from the committed one or is not committed
# at all (scripts/fuzz --seeds writes them into the tree; commit them).
# Committed files no writer writes (findings kept as seeds) are left alone.
#
# A seed whose bytes follow the processor's square-root estimate (every
# normalisation's last bits) is written otherwise on another processor with
# the same writer: of those, listed in FOLLOW_ESTIMATE, only that they are
# committed is checked.
#
# Inputs (-D): WRITER (vela-fuzz-seeds), CORPUS (fuzz/corpus), SCRATCH (a
# folder of the build tree, emptied first), FOLLOW_ESTIMATE (seeds as
# "<harness>/<file>", separated by ";").

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${WRITER}" "${SCRATCH}" WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${WRITER} failed (${result})")
endif()

file(GLOB_RECURSE written RELATIVE "${SCRATCH}" "${SCRATCH}/*")
list(LENGTH written count)
if(count EQUAL 0)
  message(FATAL_ERROR "${WRITER} wrote no seed")
endif()
set(stale)
foreach(seed IN LISTS written)
  if(NOT EXISTS "${CORPUS}/${seed}")
    list(APPEND stale "${seed} (not committed)")
    continue()
  endif()
  if(seed IN_LIST FOLLOW_ESTIMATE)
    continue()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}/${seed}" "${CORPUS}/${seed}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale "${seed}")
  endif()
endforeach()
if(stale)
  list(JOIN stale "\n  " names)
  message(FATAL_ERROR "seeds that differ from what their writers write now (rewrite them with "
                      "scripts/fuzz --seeds and commit them):\n  ${names}")
endif()
message(STATUS "${count} seeds as their writers write them")
file(REMOVE_RECURSE "${SCRATCH}")
