# 64-bit Windows, cross-built with mingw-w64: the build the tests run under
# Wine, which here runs 64-bit code only.
set(TAVREL_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
