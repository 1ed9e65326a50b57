# The i686 Windows toolchain (cmake/toolchains) in the posix thread model of the same GCC.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/toolchains/mingw-i686.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
