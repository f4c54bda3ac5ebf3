# The zip: Tavrel.exe, LICENSE and README.txt, in a folder of the zip's name.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(windows_flavour win32)
else()
  set(windows_flavour win64)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tavrel-${CPACK_PACKAGE_VERSION}-${windows_flavour})

# With Windows' line ends, for every Notepad.
foreach(text ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/README.txt)
  get_filename_component(name ${text} NAME)
  configure_file(${text} ${CMAKE_CURRENT_BINARY_DIR}/${name} @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name} DESTINATION .)
endforeach()
