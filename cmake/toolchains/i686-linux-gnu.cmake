# 32-bit x86 with Debian's cross compiler (g++-i686-linux-gnu); GoogleTest
# for it from the i386 architecture (libgtest-dev:i386). An x86-64 kernel
# runs the programs as they are, with the 32-bit C and C++ libraries of
# libc6-i386 and lib32stdc++6: no emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
