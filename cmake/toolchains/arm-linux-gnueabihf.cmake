# 32-bit Arm with hardware floating point (armhf), with Debian's cross
# compiler (g++-arm-linux-gnueabihf); GoogleTest for it from the armhf
# architecture (libgtest-dev:armhf), and the tests run under qemu-user with
# the cross C library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# In the cache, where .ci/run reads it to run the program the same way.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf
  CACHE STRING "The command that runs the programs built here")
