# Fails unless OpenNI2CallWatch.cpp watches every OpenNI2 function the
# library imports: a call the watch does not see could reach OpenNI2 from
# a ready callback unnoticed.
#   cmake -DNM=<nm> -DLIBRARY=<libVela2.so> -DWATCH=<OpenNI2CallWatch.cpp> -P CheckWatchedImports.cmake
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
file(READ ${WATCH} watch)
string(REGEX MATCHALL "VELA_WATCH\\([^,]+, *oni[A-Za-z]+" watched "${watch}")
list(TRANSFORM watched REPLACE ".*, *" "")
string(REGEX MATCHALL "(^|\n)oni[A-Za-z]+ " imported "${symbols}")
list(TRANSFORM imported STRIP)
if(NOT imported)
  message(FATAL_ERROR "${LIBRARY} imports no OpenNI2 function: the check reads nothing")
endif()
foreach(name ${imported})
  if(NOT name IN_LIST watched)
    message(SEND_ERROR "imported but not watched: ${name}")
  endif()
endforeach()
