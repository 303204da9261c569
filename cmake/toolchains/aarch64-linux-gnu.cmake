# 64-bit Arm, little-endian, with Debian's cross compiler (g++-aarch64-linux-gnu);
# GoogleTest for it from the arm64 architecture (libgtest-dev:arm64), and
# the tests run under qemu-user with the cross C library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# In the cache, where .ci/run reads it to run the program the same way.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu
  CACHE STRING "The command that runs the programs built here")
