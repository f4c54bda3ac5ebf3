# The Debian package: the program, its desktop entry, icons, AppStream
# metainfo and manual page (Tavrel/Linux), and here the copyright file and
# changelog Debian asks for. Depends comes from dpkg-shlibdeps.
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT ${TAVREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TAVREL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# NTLM's messages for a proxy, where libcurl has no NTLM (8.22 and later):
# a GSS-API mechanism that libgssapi loads, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gss-ntlmssp")
# libproxy 0.4 reads the desktop's manual proxy settings (GNOME, KDE) only
# through these plugins; 0.5 has the readers built in (Debian 13's plugin
# packages are empty, later releases have none). Proxy scripts the program's
# own resolver runs.
set(recommends)
find_package(PkgConfig REQUIRED)
pkg_check_modules(packaged_libproxy REQUIRED libproxy-1.0)
if(packaged_libproxy_VERSION VERSION_LESS 0.5)
  list(APPEND recommends libproxy1-plugin-gsettings libproxy1-plugin-kconfig)
endif()
# Qt's Wayland platform plugin, which no library the program links pulls in
# on Debian 12: without it a Wayland session draws the window through
# XWayland, blurred at any scale, and one without XWayland cannot show it.
# Every release with Qt 6 has the package.
list(APPEND recommends qt6-wayland)
list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/WithoutLdconfig.cmake)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
Tavrel answers one question: can this machine fetch this URL through its
own internet settings, and if not, where does it stop? Type a URL and press
Start: the log shows every step of the fetch (opening a session and the URL,
the status and length, the bytes loaded, the handles closed) or the error
code and text where it stopped.

It takes the proxy from the desktop's settings through libproxy, asks for a
name and password when a proxy wants a sign-in, and logs the same steps and
error codes as its Windows version.]=])
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tavrel)

# copyright, in Debian's machine-readable form, with the licence's text.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n(Permission )" "\\1" licence_terms "${licence}")
string(STRIP "${licence_terms}" licence_terms)
string(REGEX REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REGEX REPLACE "\n" "\n " licence_terms "${licence_terms}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tavrel
Source: ${TAVREL_HOMEPAGE}

Files: *
Copyright: 2026 The Tavrel authors
License: Expat
 ${licence_terms}
")

# changelog.gz: one entry, for this version, on its release date.
execute_process(COMMAND date -R -u -d ${TAVREL_RELEASE_DATE}
  OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/changelog
"tavrel (${CPACK_PACKAGE_VERSION}) stable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${TAVREL_PACKAGE_MAINTAINER}  ${release_time}
")
execute_process(COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/changelog
  COMMAND_ERROR_IS_FATAL ANY)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${doc_dir})
