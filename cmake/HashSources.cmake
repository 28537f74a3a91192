# Run by vela_sources_hash (VelaSourcesHash.cmake): writes OUTPUT, a header
# defining NAME from the names and contents of the files listed in LIST (one
# per line), relative to SOURCE_DIR. The header is rewritten only when the
# hash changes, so that unchanged sources recompile nothing.
file(STRINGS "${LIST}" sources)
set(all "")
foreach(source IN LISTS sources)
  file(SHA256 "${source}" hash)
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
  string(APPEND all "${name} ${hash}\n")
endforeach()
string(SHA256 total "${all}")
string(SUBSTRING "${total}" 0 16 short)
set(text "#pragma once\n// Generated: sources, hashed.\n#define ${NAME} \"${short}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
