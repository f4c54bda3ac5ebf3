# Run by cpack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# makes the package again without the postinst and postrm that cpack gives
# every package with a library under /usr/lib, which do nothing but run
# ldconfig. The internet client is a private module in /usr/lib/tavrel, which
# ldconfig never reads, and lintian (Debian 13's) warns of such calls
# (maintscript-calls-ldconfig).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/without-ldconfig)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    if(EXISTS ${tree}/DEBIAN/${script})
      file(STRINGS ${tree}/DEBIAN/${script} commands REGEX "^[ \t]*[a-z]")
      list(FILTER commands EXCLUDE REGEX "^[ \t]*(set -e|if .*; then|ldconfig|fi)$")
      if(commands)
        message(FATAL_ERROR "${script} does more than run ldconfig: ${commands}")
      endif()
      file(REMOVE ${tree}/DEBIAN/${script})
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
