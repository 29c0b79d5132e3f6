# Cross-building the Windows console edition with Debian's mingw-w64: x86-64,
# the compilers with POSIX threads (std::thread and std::mutex need them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZVENOCAL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZVENOCAL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZVENOCAL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZVENOCAL_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZVENOCAL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests built for Windows run under wine on the build machine.
find_program(ZVENOCAL_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZVENOCAL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZVENOCAL_WINE})
endif()
