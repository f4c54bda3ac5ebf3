# What both mingw-w64 toolchains share; TAVREL_MINGW_TARGET names the target.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model, for the full C++ thread support of this compiler.
set(CMAKE_C_COMPILER ${TAVREL_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVREL_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVREL_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVREL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program needs no DLL that Windows does not ship: the compiler's own
# runtimes (libgcc, libstdc++, winpthread) are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
