# What the program carries on Linux besides its code: its icon, embedded for
# the window and installed for desktops, and its desktop entry. The window
# layout is embedded by the window unit itself (Main/).
set(icon_dir ${PROJECT_SOURCE_DIR}/Tavrel/Icon/hicolor)
set(icon_sizes 16 24 32 48 64 128 256)

# Qt's resource function does its work only in a folder that found Qt: without
# this it would silently add nothing.
find_package(Qt6 REQUIRED COMPONENTS Core)

set(icon_files)
foreach(size ${icon_sizes})
  list(APPEND icon_files "${icon_dir}/${size}x${size}/apps/tavrel.png")
endforeach()
qt_add_resources(tavrel "icons" PREFIX "/icons/hicolor" BASE ${icon_dir}
  FILES ${icon_files})

configure_file(${CMAKE_CURRENT_LIST_DIR}/tavrel.desktop.in
  ${CMAKE_CURRENT_BINARY_DIR}/tavrel.desktop @ONLY)

include(GNUInstallDirs)
install(TARGETS tavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tavrel.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${icon_sizes})
  install(FILES ${icon_dir}/${size}x${size}/apps/tavrel.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/Tavrel/Icon/tavrel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
