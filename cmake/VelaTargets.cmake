# Helpers that keep every subsystem's CMakeLists.txt to a few lines.
# Sources are globbed per folder so a new file needs no build edit.

# The sanitizer build optimises its code at -Og, not release's -O2: with
# AddressSanitizer and the undefined-behaviour checks a library source took
# three and a half times its release compile at -O1, and that build is most
# of CI's cold run. -Og compiles it in less than half the time of -O1 (14
# against 31 s of processor time on the largest), and the scene tests run
# there about a tenth slower. The checks are the same, and the numbers too:
# no level contracts or reorders floating-point arithmetic
# (-ffp-contract=off, no fast math). The fuzz build keeps -O2, for speed.
if(VELA_SANITIZE MATCHES "address" AND NOT VELA_BUILD_FUZZERS)
  add_compile_options(-Og)
endif()

# The standard headers most of the libraries' sources include, parsed once
# per build tree (a quarter of the libraries' compile time). Only the most
# used: every source maps the whole header, and a larger one cost more in
# loading than it saved. Every library shares the one header, so they must
# share their compile options too (no per-library options, and no
# per-library definitions that the header's code reads): GCC passes over a
# precompiled header built otherwise and parses the text again, with no more
# than a warning. One definition is set on one library alone:
# VELA_NO_LEGS_FLOOR_CORRECTION on FeatureExtractor (the measuring switch
# VELA_LEGS_FLOOR_CORRECTION=OFF), which no standard header and no other
# library's source reads, so the header stays valid for it.
add_library(VelaLibraryPrecompiledHeader STATIC ${PROJECT_SOURCE_DIR}/cmake/VelaPrecompiledHeader.cpp)
target_precompile_headers(VelaLibraryPrecompiledHeader PRIVATE
  <algorithm> <cmath> <cstdint> <cstring> <string> <vector>)

# Sources of a library are compiled together, in units of this many files:
# the libraries share most of their headers, and parsing them again for each
# source was most of the builds' time.
set(VELA_LIBRARY_UNITY_BATCH 8)

# vela_add_library(<name> [DEPS <targets...>] [ALONE <files...>])
#   One static library from the *.cpp files of the calling folder. Headers are
#   included relative to src/ ("OSLayer/XnOS.h"). The sources are compiled
#   in units of VELA_LIBRARY_UNITY_BATCH; those named after ALONE each on
#   their own: their file-local names (a log mask, a helper) or their using
#   directives would clash with another source's in a shared unit.
function(vela_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    vela_unity_build(${name} BATCH ${VELA_LIBRARY_UNITY_BATCH} ALONE ${ARG_ALONE})
    target_precompile_headers(${name} REUSE_FROM VelaLibraryPrecompiledHeader)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vela_unity_build(<target> [BATCH <n>] [ALONE <files...>])
#   Compiles the target's sources as one unit, or in units of n sources:
#   every test program's headers are parsed once (in eights, the parsing made
#   up a quarter of the sanitizer build's test compiles); libraries use units
#   of VELA_LIBRARY_UNITY_BATCH (vela_add_library). The sources named after
#   ALONE, of the calling folder, are compiled each on their own. The
#   target's UNITY_BUILD_BATCH_SIZE (0: all in one) and its sources'
#   SKIP_UNITY_BUILD_INCLUSION are honoured as CMake's own unity builds do,
#   and may be set later in the same folder.
#   CMake's unity files name each source by its absolute path, which makes
#   every clone of the tree compile them anew; these name them from the
#   source root, so a compiler cache serves any clone.
function(vela_unity_build target)
  cmake_parse_arguments(ARG "" "BATCH" "ALONE" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH 0)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  foreach(file IN LISTS ARG_ALONE)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      message(FATAL_ERROR "vela_unity_build(${target}): ALONE names ${file}, which the folder lacks")
    endif()
    set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _vela_write_unity_sources [[${target}]])")
endfunction()

function(_vela_write_unity_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
  set(kept)
  set(batch)
  set(batches 0)
  set(unity_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_tree)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE in_build)
    if(NOT path MATCHES "\\.(cpp|cc|cxx)$" OR skip OR NOT in_tree OR in_build)
      list(APPEND kept ${source})
      continue()
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    list(APPEND batch "#include \"${relative}\"")
    list(LENGTH batch count)
    if(batch_size GREATER 0 AND count EQUAL batch_size)
      _vela_flush_unity_batch()
    endif()
  endforeach()
  if(batch)
    _vela_flush_unity_batch()
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  target_compile_options(${target} PRIVATE -iquote ${PROJECT_SOURCE_DIR})
endfunction()

# Writes the batch of _vela_write_unity_sources as the next unity file of the
# target (only when its text changed, so a new configure rebuilds nothing).
macro(_vela_flush_unity_batch)
  list(JOIN batch "\n" text)
  set(unity_file ${unity_dir}/unity_${batches}.cpp)
  file(CONFIGURE OUTPUT ${unity_file} CONTENT "${text}\n" @ONLY)
  list(APPEND kept ${unity_file})
  math(EXPR batches "${batches} + 1")
  set(batch)
endmacro()

# vela_path_definitions(<target> NAME=PATH ...)
#   Defines each NAME as the path PATH for <target>'s sources, as an
#   expression (const char*) rather than a string literal: PATH below the
#   build tree, a $<TARGET_FILE:...> or PATH below the source tree becomes a
#   call into VelaBuildPaths, so that the target's objects do not depend on
#   where the tree was cloned (see tools/BuildPaths/BuildPaths.h). The
#   declarations come with the test programs' precompiled header, or with a
#   forced include elsewhere.
function(vela_path_definitions target)
  set(definitions)
  foreach(pair IN LISTS ARGN)
    if(NOT pair MATCHES "^([A-Za-z_0-9]+)=(.*)$")
      message(FATAL_ERROR "vela_path_definitions(${target}): '${pair}' is not NAME=PATH")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    if(path MATCHES "^\\$<TARGET_FILE:")
      set(value "vela_build::BinaryPath(\"$<PATH:RELATIVE_PATH,${path},${PROJECT_BINARY_DIR}>\")")
    else()
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE in_build)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_tree)
      if(in_build)
        file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${path})
        set(value "vela_build::BinaryPath(\"${relative}\")")
      elseif(in_tree)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
        set(value "vela_build::SourcePath(\"${relative}\")")
      else()
        message(FATAL_ERROR "vela_path_definitions(${target}): ${path} is in neither tree")
      endif()
    endif()
    list(APPEND definitions "${name}=${value}")
  endforeach()
  target_compile_definitions(${target} PRIVATE ${definitions})
  target_link_libraries(${target} PRIVATE VelaBuildPaths)
  get_target_property(shared_header ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(NOT shared_header)
    get_target_property(header_dir VelaBuildPaths INTERFACE_INCLUDE_DIRECTORIES)
    target_compile_options(${target} PRIVATE -include ${header_dir}/BuildPaths.h)
  endif()
endfunction()

# Options of the test programs' own code: unoptimised in every build. The
# code under test (the libraries and the test kits) keeps -O2, so the tests
# run as fast as before (measured within a few per cent on the slowest
# programs), while optimising large test bodies is what the builds spent
# most of their time on (-O0 compiles a test unit five to eight times
# faster). An inline function or template that a test program emits as well
# as a library is linked once, and the test program's objects come first:
# the library's own calls then run the test program's copy.
set(VELA_TEST_COMPILE_OPTIONS -O0)
# So in the sanitizer build the test bodies keep the checks that such
# library code needs (tests/cmake/InlineChecks): AddressSanitizer and the
# undefined-behaviour checks, but for the null, alignment and dynamic-type
# checks, nearly all of those checks' cost at -O0 (the largest test unit in
# 24 s without them, 43 s with): a null pointer read still faults, and x86
# reads misaligned data alike.
if(VELA_SANITIZE MATCHES "undefined")
  list(APPEND VELA_TEST_COMPILE_OPTIONS -fno-sanitize=null,alignment,vptr)
endif()
# Nor do they mark a local as gone when its scope ends: a third of a test
# unit's compile (19.7 against 13.8 s on the largest). Only a dangling
# reference to a local of the test code or of an inline function it emits
# goes unseen.
if(VELA_SANITIZE MATCHES "address")
  list(APPEND VELA_TEST_COMPILE_OPTIONS -fno-sanitize-address-use-after-scope)
endif()

# Seconds after which a test counts as hung and fails. The slowest unit test
# takes under a minute in the sanitizer build; OpenNI2's file player can stall
# a wait for ever, which must not stall CI with it.
set(VELA_TEST_TIMEOUT 300)

# vela_test_precompiled_header(<target>)
#   Gives <target> the precompiled GoogleTest header that every test program
#   shares. It is built once, by a small program of its own compiled with the
#   test programs' options, so that the one header fits them all (their
#   per-target definitions such as data paths do not reach GoogleTest).
function(vela_test_precompiled_header target)
  if(NOT TARGET VelaTestPrecompiledHeader)
    set(source ${CMAKE_BINARY_DIR}/VelaTestPrecompiledHeader.cpp)
    # Only when its text changes, so that a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${source}
      CONTENT "// Owns the test programs' precompiled header.\nint main() { return 0; }\n" @ONLY)
    add_executable(VelaTestPrecompiledHeader ${source})
    target_link_libraries(VelaTestPrecompiledHeader PRIVATE GTest::gtest)
    target_compile_options(VelaTestPrecompiledHeader PRIVATE ${VELA_TEST_COMPILE_OPTIONS})
    target_link_libraries(VelaTestPrecompiledHeader PRIVATE VelaBuildPaths)
    target_precompile_headers(VelaTestPrecompiledHeader PRIVATE <gtest/gtest.h> <BuildPaths.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM VelaTestPrecompiledHeader)
endfunction()

# Cases that ran this long or longer (s, in the committed costs of the
# configuration) run in a process of their own; the others share one with
# the suites beside them, up to VELA_TEST_CHUNK seconds of cases (see
# cmake/VelaTestBatches.cmake).
set(VELA_TEST_ALONE 5)
set(VELA_TEST_CHUNK 60)
if(VELA_SANITIZE MATCHES "address")
  set(VELA_TEST_COSTS ${PROJECT_SOURCE_DIR}/tests/costs/asan.txt)
elseif(VELA_SANITIZE)
  set(VELA_TEST_COSTS "")
else()
  set(VELA_TEST_COSTS ${PROJECT_SOURCE_DIR}/tests/costs/release.txt)
endif()

# vela_add_test(<name> [DEPS <targets...>] [LABELS <labels...>] [SERIAL])
#   One GoogleTest executable from the *.cpp files of the calling folder. The
#   short cases of consecutive suites run in one process, "<Suite>.*+<more>",
#   and long cases each in their own, named as the case
#   (cmake/VelaTestBatches.cmake); each of its tests carries <name> among its
#   labels (`ctest -L '^<name>$'` runs the program's cases), and TMPDIR
#   points into the build tree. SERIAL runs each of its tests with no other
#   test beside it (for tests that change what every process of the machine
#   sees). Test programs are unity builds (all their
#   sources compiled as one unit), which keeps CI's builds short: names
#   local to a test file must not clash with another test file's of the same
#   folder. GoogleTest's header comes precompiled
#   (vela_test_precompiled_header).
function(vela_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # Long runs are started by hand and take as long as they take.
  set(timeout ${VELA_TEST_TIMEOUT})
  if("long" IN_LIST ARG_LABELS)
    set(timeout "")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  vela_unity_build(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} VelaTestSupport GTest::gtest)
  target_compile_options(${name} PRIVATE ${VELA_TEST_COMPILE_OPTIONS})
  vela_test_precompiled_header(${name})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)

  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  list(JOIN ARG_LABELS "," labels)
  string(APPEND labels ",${name}")
  # A folder's CMAKE_CROSSCOMPILING_EMULATOR wraps its programs' every run.
  get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D TEST_TARGET=${name}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${name}>
      -D TEST_BATCH_RUNNER=${PROJECT_SOURCE_DIR}/cmake/vela-test-batch
      -D TEST_EMULATOR=${emulator}
      -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
      -D CTEST_FILE=${ctest_file}
      -D COSTS_FILE=${VELA_TEST_COSTS}
      -D TEST_ALONE=${VELA_TEST_ALONE}
      -D TEST_CHUNK=${VELA_TEST_CHUNK}
      -D TEST_LABELS=${labels}
      -D TEST_TMPDIR=${CMAKE_BINARY_DIR}/test-tmp
      -D TEST_TIMEOUT=${timeout}
      -D TEST_SERIAL=${ARG_SERIAL}
      -P ${PROJECT_SOURCE_DIR}/cmake/VelaTestBatches.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# vela_add_benchmark(<name> [DEPS <targets...>] [ALONE <files...>] [SPLIT <part> <filter> ...])
#   One Google Benchmark executable from the *.cpp files of the calling folder,
#   compiled in units as the libraries are, but for the sources named after
#   ALONE (whose file-local names clash with another source's),
#   registered as a short smoke run under the label "bench". Its main
#   (bench/support/BenchmarkMain.cpp) fails the run when a benchmark ends in
#   an error. SPLIT makes the smoke run several tests, for a program too long
#   for one: <name>.<part> runs the benchmarks that its filter (a regular
#   expression of --benchmark_filter) matches, <name> all others.
function(vela_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS;SPLIT;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # Most of a benchmark source's compile was parsing the library headers
  # it shares with the others.
  vela_unity_build(${name} BATCH ${VELA_LIBRARY_UNITY_BATCH} ALONE ${ARG_ALONE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} VelaBenchmarkMain)
  set(tests ${name})
  set(others "")
  while(ARG_SPLIT)
    list(POP_FRONT ARG_SPLIT part filter)
    add_test(NAME ${name}.${part} COMMAND ${name} --benchmark_min_time=0.001 --benchmark_filter=${filter})
    list(APPEND tests ${name}.${part})
    string(APPEND others "|${filter}")
  endwhile()
  if(others)
    string(SUBSTRING "${others}" 1 -1 others)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.001 --benchmark_filter=-${others})
  else()
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.001)
  endif()
  set_tests_properties(${tests} PROPERTIES LABELS bench TIMEOUT ${VELA_TEST_TIMEOUT})
endfunction()

# Subfolders of the calling folder that exist and hold a CMakeLists.txt, in
# the given order; lets the tree grow one subsystem at a time.
macro(vela_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# vela_add_fuzzer(<name> SOURCES <files...> [DEPS <targets...>]
#                 [DEFINITIONS <defs...>] [RETURNING_STOPS] [REPLAY_IN_CI])
#   One libFuzzer harness, <name>Fuzzer, in the fuzz build (VELA_BUILD_FUZZERS,
#   clang). Its seed corpus is fuzz/corpus/<name>/, which must exist.
#   RETURNING_STOPS links the stand-ins for FatalError and its kin that throw
#   vela_fuzz::Stopped instead of ending the process (for readers that stop
#   on purpose). REPLAY_IN_CI makes scripts/fuzz --ci only replay the committed
#   corpus instead of fuzzing (for harnesses whose open findings are not
#   mended yet). scripts/fuzz runs every harness listed in
#   <build>/fuzz/fuzzers.txt.
#   In a test build with VELA_REPLAY_FUZZ_CORPORA (the sanitizer build of CI)
#   the same sources become <name>FuzzReplay instead, registered as the unit
#   test FuzzReplay.<name> that feeds every file of the corpus to the harness
#   once.
function(vela_add_fuzzer name)
  cmake_parse_arguments(ARG "RETURNING_STOPS;REPLAY_IN_CI" "" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "vela_add_fuzzer(${name}): no seed corpus in ${corpus}")
  endif()
  if(VELA_BUILD_FUZZERS)
    set(target ${name}Fuzzer)
    add_executable(${target} ${ARG_SOURCES})
  else()
    set(target ${name}FuzzReplay)
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE VelaFuzzReplayMain)
  endif()
  if(ARG_RETURNING_STOPS)
    target_link_libraries(${target} PRIVATE VelaFuzzReturningStops)
  endif()
  target_link_libraries(${target} PRIVATE VelaFuzzSupport ${ARG_DEPS})
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${target})
  if(NOT VELA_BUILD_FUZZERS)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
    add_test(NAME FuzzReplay.${name} COMMAND ${target} ${corpus})
    set_tests_properties(FuzzReplay.${name} PROPERTIES
      LABELS "unit;fuzz"
      TIMEOUT ${VELA_TEST_TIMEOUT}
      ENVIRONMENT "TMPDIR=${CMAKE_BINARY_DIR}/test-tmp")
    return()
  endif()
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  if(ARG_REPLAY_IN_CI)
    set(ci replay)
  else()
    set(ci fuzz)
  endif()
  file(APPEND ${VELA_FUZZER_LIST} "${name} ${CMAKE_BINARY_DIR}/fuzz/${target} ${corpus} ${ci}\n")
endfunction()
