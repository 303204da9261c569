# 64-bit Windows with Debian's mingw-w64 cross compiler, in its variant with
# POSIX threads (g++-mingw-w64-x86-64-posix: the win32-threads one lacks
# std::mutex and std::thread). Linked statically, so that simulator.exe
# needs no DLL beyond KERNEL32 and msvcrt. GoogleTest is built from
# Debian's sources (googletest, in /usr/src/googletest) by the tests'
# CMakeLists.txt, and the tests run under Wine, in a Wine prefix of the
# build folder's own (made by cmake/wine-prefix.sh), never ~/.wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# GCC keeps the stack of 64-bit Windows aligned to 16 bytes only, yet may
# spill an AVX register there with an aligned 32-byte move, which faults
# when the slot is not 32-byte aligned. The assembler writes every aligned
# vector move as its unaligned form, which is as fast on aligned data and
# never faults.
set(CMAKE_CXX_FLAGS_INIT -Wa,-muse-unaligned-vector-move)
set(SIMULATOR_GOOGLETEST_SOURCE /usr/src/googletest
  CACHE PATH "GoogleTest's sources, built with the tests")
# In the cache, where .ci/run reads it to run the program the same way.
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all /usr/lib/wine/wine64
  CACHE STRING "The command that runs the programs built here")
