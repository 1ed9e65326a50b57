# Steinberg's VST 3 validator on every slice of the bundle this build makes: built once per
# platform from the VST 3 SDK where it lies (validator/CMakeLists.txt, in
# <build>/vst3-validator/<platform>/, kept between runs), then run as CTest tests, the normal
# set and the extensive one (-e), on both classes. The validator exits non-zero when a test of
# it fails, and so fails the CTest test. Linux: natively, or under the emulator in a cross
# build; x86_64-win and x86-win: cross-built with MinGW-w64 (the POSIX-thread compilers, which
# the validator's std::thread needs) and run under Wine.
include(ExternalProject)

find_path(FERROVOX_VST3SDK_DIR public.sdk/samples/vst-hosting/validator/source/validator.cpp
          HINTS ${PROJECT_SOURCE_DIR}/../shared/vst3sdk-3.7.14 ${PROJECT_SOURCE_DIR}/../../shared/vst3sdk-3.7.14
          DOC "Steinberg's VST 3 SDK 3.7.14 (its base, pluginterfaces, public.sdk and cmake folders)" NO_DEFAULT_PATH)
if(NOT EXISTS ${FERROVOX_VST3SDK_DIR}/public.sdk/samples/vst-hosting/validator/source/validator.cpp)
  message(WARNING "Steinberg's VST 3 SDK 3.7.14 not found beside the repository (or not in "
                  "FERROVOX_VST3SDK_DIR): the VST3 validator tests are left out")
  return()
endif()
set(FERROVOX_VST3_VALIDATOR_JOBS 4 CACHE STRING "Parallel jobs of each validator build")

# ferrovox_vst3_validator(<platform> <program> <configure arguments...>): the build of one
# platform's validator; sets <program> to where it lands.
function(ferrovox_vst3_validator platform program)
  set(binary ${CMAKE_BINARY_DIR}/vst3-validator/${platform})
  set(exe ${binary}/bin/validator)
  if(NOT platform STREQUAL "linux")
    set(exe ${exe}.exe)
  endif()
  ExternalProject_Add(ferrovox_vst3_validator_${platform}
    SOURCE_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/validator
    BINARY_DIR ${binary}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DFERROVOX_VST3SDK_DIR=${FERROVOX_VST3SDK_DIR} ${ARGN}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target validator --parallel ${FERROVOX_VST3_VALIDATOR_JOBS}
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${exe}
    USES_TERMINAL_BUILD ON)
  set(${program} ${exe} PARENT_SCOPE)
endfunction()

# ferrovox_vst3_validator_tests(<platform> <program> <drive> <launcher...>): the normal and the
# extensive run of <program> on the bundle, through the launcher (an emulator or Wine) if any;
# <drive> prefixes the bundle's path for Wine ("Z:").
function(ferrovox_vst3_validator_tests platform program drive)
  set(names vst3.${platform}.validator vst3.${platform}.validator.extensive)
  add_test(NAME vst3.${platform}.validator COMMAND ${ARGN} ${program} ${drive}${FERROVOX_VST3_BUNDLE_DIR})
  add_test(NAME vst3.${platform}.validator.extensive COMMAND ${ARGN} ${program} -e ${drive}${FERROVOX_VST3_BUNDLE_DIR})
  # Its summary line as well as its exit code: "Result: 1074 tests passed, 0 tests failed".
  set_tests_properties(${names} PROPERTIES FAIL_REGULAR_EXPRESSION "[1-9][0-9]* tests failed")
  ferrovox_host_test_properties(${platform} "vst3;vst3-${platform};validator" ${names})
endfunction()

# Linux: the bundle's module for this build's processor. A sanitizer build's module needs its
# run time loaded first, which the validator does not do.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
  set(args "")
  if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  endif()
  ferrovox_vst3_validator(linux program ${args})
  ferrovox_vst3_validator_tests(linux ${program} "" ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# Windows: each slice the Windows builds made, where Wine can run it.
foreach(arch win64 win32)
  ferrovox_deliverable(vst3 ${arch})
  if(arch STREQUAL "win64")
    set(cpu x86_64)
  else()
    set(cpu i686)
  endif()
  find_program(FERROVOX_${arch}_POSIX_CXX ${cpu}-w64-mingw32-g++-posix)
  find_program(FERROVOX_${arch}_POSIX_CC ${cpu}-w64-mingw32-gcc-posix)
  if(NOT ok OR NOT FERROVOX_${arch}_POSIX_CXX OR NOT FERROVOX_${arch}_POSIX_CC)
    message(STATUS "vst3: no ${arch} plug-in, Wine or ${cpu}-w64-mingw32-g++-posix: its validator tests are skipped")
    continue()
  endif()
  # The system name on the command line as well as the compilers: CMake then knows it builds
  # for Windows before project() runs.
  ferrovox_vst3_validator(${arch} program -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=${cpu}
                          -DCMAKE_C_COMPILER=${FERROVOX_${arch}_POSIX_CC} -DCMAKE_CXX_COMPILER=${FERROVOX_${arch}_POSIX_CXX}
                          -DCMAKE_FIND_ROOT_PATH=/usr/${cpu}-w64-mingw32 -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
                          -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY)
  ferrovox_vst3_validator_tests(${arch} ${program} "Z:" ${runner})
endforeach()
