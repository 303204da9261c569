# IBM Z, 64-bit and big-endian, with Debian's cross compiler
# (g++-s390x-linux-gnu); GoogleTest for it from the s390x architecture
# (libgtest-dev:s390x), and the tests run under qemu-user with the cross C
# library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
# In the cache, where .ci/run reads it to run the program the same way.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu
  CACHE STRING "The command that runs the programs built here")
