# Cross build for 64-bit Arm; tests run under qemu user-mode emulation with Debian's cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Debian's arm64 glog and gflags, which the engine links, unpacked by scripts/install-deps.sh (they cannot be
# installed beside the amd64 ones); their CMake package files lie under usr/lib/aarch64-linux-gnu/cmake.
set(ZENTARO_AARCH64_DEPS /opt/zentaro-aarch64-deps CACHE PATH "Debian's arm64 glog and gflags, unpacked")
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${ZENTARO_AARCH64_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# qemu loads the program's interpreter and libraries from the cross sysroot first (-L: the C and C++ runtimes in
# /usr/aarch64-linux-gnu/lib); the loader finds glog and gflags through LD_LIBRARY_PATH, set in the emulated
# program's environment (-E): libglog.so.1 has no run path of its own to find libgflags.so.2.2 by.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/aarch64-linux-gnu;
  -E;LD_LIBRARY_PATH=${ZENTARO_AARCH64_DEPS}/usr/lib/aarch64-linux-gnu)
