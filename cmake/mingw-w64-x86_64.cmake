# Cross-compiling the Windows program with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
# The posix thread model is used: its runtime links statically as cleanly as the
# win32 one and gives the whole C++20 thread library.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MIAULET_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triple of the MinGW-w64 tools")
set(MIAULET_MINGW_THREADS posix CACHE STRING "Thread model of the MinGW-w64 compiler: posix or win32")

find_program(CMAKE_C_COMPILER NAMES ${MIAULET_MINGW_PREFIX}-gcc-${MIAULET_MINGW_THREADS} ${MIAULET_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MIAULET_MINGW_PREFIX}-g++-${MIAULET_MINGW_THREADS} ${MIAULET_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MIAULET_MINGW_PREFIX}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${MIAULET_MINGW_PREFIX}-gcc-ar-${MIAULET_MINGW_THREADS} ${MIAULET_MINGW_PREFIX}-ar)
find_program(CMAKE_RANLIB NAMES ${MIAULET_MINGW_PREFIX}-gcc-ranlib-${MIAULET_MINGW_THREADS} ${MIAULET_MINGW_PREFIX}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${MIAULET_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets CMake run cross-built programs (try_run, tests) under Wine where it is installed.
find_program(MIAULET_WINE NAMES wine wine64)
if(MIAULET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIAULET_WINE})
endif()
