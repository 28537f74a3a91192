# Runs PROGRAM with the arguments ARGS (separated by commas) and fails
# unless it ends with status EXIT and its output (standard output and error
# together) matches the regular expression MATCH.
string(REPLACE "," ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status STREQUAL EXIT)
  message(FATAL_ERROR "${PROGRAM} ${args} ended with ${status}, not ${EXIT}:\n${out}")
endif()
if(NOT out MATCHES "${MATCH}")
  message(FATAL_ERROR "the output of ${PROGRAM} ${args} does not match '${MATCH}':\n${out}")
endif()
message("${out}")
