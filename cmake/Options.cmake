# Every choice a build can make, with its default; the presets
# (CMakePresets.json) set them for each named build.

option(TAVREL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
set(TAVREL_DEFAULT_URL_HOST "www.example.com" CACHE STRING
    "Host of the URL the window starts with")

# The fuzz preset builds the layout reader's fuzz target alone (tests/fuzz).
option(TAVREL_FUZZ "Build only the fuzz target, with clang" OFF)
# The linux-sanitize preset: tests that cannot hold under the sanitizers
# (valgrind beside them, the packages, a flat memory peak) are not registered.
option(TAVREL_SANITIZE
       "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# The benchmark's look at where a Start's time goes; never in the program.
option(TAVREL_START_TIMINGS "Time the phases of each Start, for bench/" OFF)

# Software centres show it; its screenshot is the README's, on the home page.
set(TAVREL_HOMEPAGE "https://tavrel.org/" CACHE STRING
    "The program's home page, with a slash at the end")
set(TAVREL_PACKAGE_MAINTAINER "The Tavrel authors <authors@tavrel.org>" CACHE STRING
    "The Debian package's Maintainer field")
# Where cpack leaves the packages (tools/packages.sh), and so where
# tests/packages looks for them; the presets put every build's in one folder.
set(TAVREL_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages" CACHE PATH
    "Where cpack makes the packages")
