# 32-bit Windows, the shipped program, cross-built with mingw-w64.
set(TAVREL_MINGW_TARGET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
