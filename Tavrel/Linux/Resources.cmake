# What the program carries on Linux besides its code: its icon, embedded for
# the window and installed for desktops, its desktop entry and its AppStream
# metainfo. The window layout is embedded by the window unit itself (Main/).
set(icon_dir ${PROJECT_SOURCE_DIR}/Tavrel/Icon/hicolor)
set(icon_sizes 16 24 32 48 64 128 256)

set(icon_files)
foreach(size ${icon_sizes})
  list(APPEND icon_files "${icon_dir}/${size}x${size}/apps/tavrel.png")
endforeach()
# Global: bench/ calls the function below from a folder of its own.
set_property(GLOBAL PROPERTY TAVREL_ICON_FILES ${icon_files})

# tavrel_add_icons(target): the program's icon in every size, embedded in
# target for its window (the program, and bench/'s copy of it).
function(tavrel_add_icons target)
  get_property(files GLOBAL PROPERTY TAVREL_ICON_FILES)
  qt_add_resources(${target} "icons" PREFIX "/icons/hicolor"
    BASE ${PROJECT_SOURCE_DIR}/Tavrel/Icon/hicolor FILES ${files})
endfunction()
tavrel_add_icons(tavrel)

configure_file(${CMAKE_CURRENT_LIST_DIR}/tavrel.desktop.in
  ${CMAKE_CURRENT_BINARY_DIR}/tavrel.desktop @ONLY)
set(TAVREL_METAINFO ${CMAKE_CURRENT_BINARY_DIR}/${TAVREL_PROGRAM_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavrel.metainfo.xml.in ${TAVREL_METAINFO} @ONLY)

include(GNUInstallDirs)
install(TARGETS tavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tavrel.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TAVREL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The manual page, compressed as Debian installs them.
set(manual ${CMAKE_CURRENT_BINARY_DIR}/tavrel.1.gz)
add_custom_command(OUTPUT ${manual}
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/tavrel.1 > ${manual}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tavrel.1)
add_custom_target(tavrel_manual ALL DEPENDS ${manual})
install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(size ${icon_sizes})
  install(FILES ${icon_dir}/${size}x${size}/apps/tavrel.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/Tavrel/Icon/tavrel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
