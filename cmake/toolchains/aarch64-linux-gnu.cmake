# Cross build for 64-bit ARM Linux with Debian's GCC (g++-aarch64-linux-gnu); programs and tests
# run under user-mode emulation (qemu-user). Libraries beyond the C and C++ run time (libsndfile,
# lilv, GoogleTest) come from Debian's arm64 architecture (dpkg --add-architecture arm64, then
# the ":arm64" packages scripts/install-deps lists).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The toolchain's own files, then the arm64 packages' (in /usr/lib/aarch64-linux-gnu, which
# CMake searches under the "/" root once it knows the library architecture).
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config reads the arm64 packages' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The emulator runs every test program (and, through the wrappers cmake/CrossRun.cmake writes,
# every program a test starts). -L gives the toolchain's dynamic loader, and LD_LIBRARY_PATH its
# C and C++ run time, the pair the programs were linked against; everything else is found in
# the arm64 packages' folders.
find_program(FERROVOX_QEMU_AARCH64 qemu-aarch64)
if(FERROVOX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${FERROVOX_QEMU_AARCH64} -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
endif()
