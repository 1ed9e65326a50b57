# The x86_64 Windows toolchain (cmake/toolchains) in the posix thread model of the same GCC.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/toolchains/mingw-x86_64.cmake)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
