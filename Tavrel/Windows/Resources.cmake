# The program's Windows resources: manifest, version block and icon.
set(tavrel_rc ${CMAKE_CURRENT_LIST_DIR}/Tavrel.rc)
target_sources(tavrel PRIVATE ${tavrel_rc})
# Version.h gives the version block its numbers.
target_include_directories(tavrel PRIVATE ${CMAKE_BINARY_DIR}/generated)
# windres does not tell the build which files a script reads.
set_source_files_properties(${tavrel_rc} PROPERTIES OBJECT_DEPENDS
  "${CMAKE_CURRENT_LIST_DIR}/Tavrel.manifest;${CMAKE_CURRENT_SOURCE_DIR}/Icon/tavrel.ico;${CMAKE_BINARY_DIR}/generated/Version.h")
set_target_properties(tavrel PROPERTIES OUTPUT_NAME Tavrel)
install(TARGETS tavrel RUNTIME DESTINATION .)
