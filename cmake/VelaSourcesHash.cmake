# vela_sources_hash(<header> <macro> <description>)
#   Writes <header>, defining <macro> as a hash of the names and contents of
#   the calling folder's *.cpp and *.h files, remade whenever one changes.
#   The caches of rendered frames and recordings key what they keep by it.
function(vela_sources_hash header macro description)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(SORT files)
  string(REPLACE ";" "\n" lines "${files}")
  get_filename_component(name "${header}" NAME_WE)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.sources.txt)
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${lines}\n")
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DLIST=${list_file} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DOUTPUT=${header}
            -DNAME=${macro} -P ${PROJECT_SOURCE_DIR}/cmake/HashSources.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/HashSources.cmake ${list_file}
    COMMENT "Hashing ${description}")
endfunction()
