# The Mac build configured and compiled to objects on Linux: CMake runs as it does on a Mac
# (CMAKE_SYSTEM_NAME Darwin, APPLE set, the deployment target of the top-level CMakeLists.txt)
# and clang compiles the Audio Units, the engine and Apple's AudioUnitSDK sources for
# arm64-apple-macos11 or x86_64-apple-macos11 against libc++. Nothing is linked: there is no
# Mac linker or framework here, so configure checks build static libraries and the build is
# asked for the units' object libraries (see the README, "On a Mac").
#
#   cmake --preset mac-arm64      (or mac-x86_64; FERROVOX_MAC_ARCH picks the architecture)
#
# The headers stand in for a Mac's SDK: tests/support/macos-headers declares the macOS system
# headers the SDK and the units include (xlocale.h among them, which libc++ includes on Apple
# platforms), Debian's libc++ (clang 19's) is the C++ library, and Debian's C library headers
# stand in for libSystem's (the arm64 ones from the aarch64 cross toolchain). They are only
# parsed: a difference from libSystem can hide a fault, never make a program.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20.0) # macOS 11

if(NOT FERROVOX_MAC_ARCH)
  set(FERROVOX_MAC_ARCH arm64)
endif()
set(FERROVOX_MAC_ARCH ${FERROVOX_MAC_ARCH} CACHE STRING "arm64 or x86_64")
if(NOT FERROVOX_MAC_ARCH MATCHES "^(arm64|x86_64)$")
  message(FATAL_ERROR "FERROVOX_MAC_ARCH is arm64 or x86_64, not ${FERROVOX_MAC_ARCH}")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${FERROVOX_MAC_ARCH})
set(CMAKE_OSX_ARCHITECTURES ${FERROVOX_MAC_ARCH} CACHE STRING "")
# No SDK folder: the headers below are given one by one.
set(CMAKE_OSX_SYSROOT "/" CACHE PATH "")

find_program(FERROVOX_MAC_CLANG NAMES clang++-19 REQUIRED)
find_program(FERROVOX_MAC_CLANG_C NAMES clang-19 REQUIRED)
find_program(FERROVOX_MAC_AR NAMES llvm-ar-19 llvm-ar REQUIRED)
find_program(FERROVOX_MAC_RANLIB NAMES llvm-ranlib-19 llvm-ranlib REQUIRED)
set(CMAKE_CXX_COMPILER ${FERROVOX_MAC_CLANG})
set(CMAKE_C_COMPILER ${FERROVOX_MAC_CLANG_C})
set(CMAKE_AR ${FERROVOX_MAC_AR} CACHE FILEPATH "")
set(CMAKE_RANLIB ${FERROVOX_MAC_RANLIB} CACHE FILEPATH "")
set(CMAKE_CXX_COMPILER_TARGET ${FERROVOX_MAC_ARCH}-apple-macos11)
set(CMAKE_C_COMPILER_TARGET ${FERROVOX_MAC_ARCH}-apple-macos11)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

get_filename_component(_ferrovox_root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
get_filename_component(_ferrovox_llvm ${FERROVOX_MAC_CLANG} REALPATH)
get_filename_component(_ferrovox_llvm ${_ferrovox_llvm} DIRECTORY) # .../llvm-19/bin
get_filename_component(_ferrovox_llvm ${_ferrovox_llvm} DIRECTORY)
if(FERROVOX_MAC_ARCH STREQUAL arm64)
  set(_ferrovox_libc /usr/aarch64-linux-gnu/include)
else()
  set(_ferrovox_libc /usr/include/x86_64-linux-gnu /usr/include)
endif()
foreach(dir ${_ferrovox_llvm}/include/c++/v1 ${_ferrovox_libc})
  if(NOT EXISTS ${dir})
    message(FATAL_ERROR "${dir} is missing: install clang-19, libc++-19-dev and g++-aarch64-linux-gnu "
                        "(scripts/install-deps)")
  endif()
endforeach()
file(GLOB _ferrovox_resource LIST_DIRECTORIES true ${_ferrovox_llvm}/lib/clang/*/include)

# Only the given headers, in a Mac's order: libc++, the macOS declarations, the compiler's own,
# then the C library. On Darwin clang predefines __nonnull as a nullability keyword, which the
# C library headers use as a macro of their own; they also need their POSIX parts asked for
# (a Mac has them by default) and their ctype macros, which clash with libc++'s, left out.
# The SDK logs through os_log, which has no declarations here. macos-objects-prefix.h gives
# the fixed-width integers Darwin's types.
set(_ferrovox_flags -nostdinc++ -nostdlibinc -U__nonnull -D_GNU_SOURCE -D__NO_CTYPE -DAUSDK_NO_LOGGING
    -include ${CMAKE_CURRENT_LIST_DIR}/macos-objects-prefix.h)
foreach(dir ${_ferrovox_llvm}/include/c++/v1 ${_ferrovox_root}/tests/support/macos-headers ${_ferrovox_resource}
            ${_ferrovox_libc})
  list(APPEND _ferrovox_flags -isystem ${dir})
endforeach()
list(JOIN _ferrovox_flags " " _ferrovox_flags)
set(CMAKE_CXX_FLAGS_INIT "${_ferrovox_flags}")
set(CMAKE_C_FLAGS_INIT "${_ferrovox_flags}")

