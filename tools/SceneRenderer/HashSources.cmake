# Writes OUTPUT, a header defining VELA_RENDERER_SOURCES_HASH from the names
# and contents of the files listed in LIST (one per line), relative to
# SOURCE_DIR. The header is rewritten only when the hash changes, so that an
# unchanged renderer recompiles nothing.
file(STRINGS "${LIST}" sources)
set(all "")
foreach(source IN LISTS sources)
  file(SHA256 "${source}" hash)
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
  string(APPEND all "${name} ${hash}\n")
endforeach()
string(SHA256 total "${all}")
string(SUBSTRING "${total}" 0 16 short)
set(text "#pragma once\n// Generated: the renderer's sources, hashed.\n#define VELA_RENDERER_SOURCES_HASH \"${short}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
