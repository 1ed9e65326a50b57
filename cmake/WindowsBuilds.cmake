# The Windows builds: one separate CMake build of windows/ per target with the MinGW-w64
# toolchains, driven from this build. Each gives, in plugins/:
#   win64/Ferrovox64.dll, win64/Ferrovox.clap, vst3/Ferrovox.vst3/Contents/x86_64-win/Ferrovox.vst3
#   win32/Ferrovox32.dll, win32/Ferrovox.clap, vst3/Ferrovox.vst3/Contents/x86-win/Ferrovox.vst3
# and the test hosts beside them in its own build folder. Missing cross compilers skip a
# target with a message; FERROVOX_win64_CXX=OFF or FERROVOX_win32_CXX=OFF skips it on purpose.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
include(ExternalProject)

set(builds "")
foreach(arch win64 win32)
  if(arch STREQUAL win64)
    set(triple x86_64-w64-mingw32)
    set(vst_name Ferrovox64)
    set(vst3_dir x86_64-win)
  else()
    set(triple i686-w64-mingw32)
    set(vst_name Ferrovox32)
    set(vst3_dir x86-win)
  endif()
  find_program(FERROVOX_${arch}_CXX ${triple}-g++)
  if(NOT FERROVOX_${arch}_CXX)
    message(STATUS "Windows: ${triple}-g++ not found, the ${arch} plug-ins are not built")
    continue()
  endif()
  string(REPLACE "-w64-mingw32" "" cpu ${triple})
  set(binary ${CMAKE_BINARY_DIR}/windows-${arch})
  set(vst_plugin ${FERROVOX_PLUGIN_DIR}/${arch}/${vst_name}.dll)
  set(clap_plugin ${FERROVOX_PLUGIN_DIR}/${arch}/Ferrovox.clap)
  set(vst3_plugin ${FERROVOX_PLUGIN_DIR}/vst3/Ferrovox.vst3/Contents/${vst3_dir}/Ferrovox.vst3)
  set(hosts ${binary}/bin/ferrovox-vsthost.exe ${binary}/bin/ferrovox-claphost.exe ${binary}/bin/ferrovox-vst3host.exe)
  ExternalProject_Add(ferrovox_windows_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/windows
    BINARY_DIR ${binary}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-${cpu}.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DFERROVOX_VERSION=${PROJECT_VERSION}
      -DFERROVOX_WERROR=${FERROVOX_WERROR}
      -DFERROVOX_BUILD_TESTS=${FERROVOX_BUILD_TESTS}
      -DFERROVOX_PLUGIN_DIR=${FERROVOX_PLUGIN_DIR}
      -DFERROVOX_PLATFORM=${arch}
      -DFERROVOX_VST_NAME=${vst_name}
      -DFERROVOX_VST_OUTPUT_DIR=${FERROVOX_PLUGIN_DIR}/${arch}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${vst_plugin} ${clap_plugin} ${vst3_plugin} ${hosts}
    USES_TERMINAL_BUILD ON)
  set(FERROVOX_VST_${arch}_PLUGIN ${vst_plugin} CACHE INTERNAL "")
  set(FERROVOX_VST_${arch}_HOST ${binary}/bin/ferrovox-vsthost.exe CACHE INTERNAL "")
  set(FERROVOX_CLAP_${arch}_PLUGIN ${clap_plugin} CACHE INTERNAL "")
  set(FERROVOX_CLAP_${arch}_HOST ${binary}/bin/ferrovox-claphost.exe CACHE INTERNAL "")
  set(FERROVOX_VST3_${arch}_PLUGIN ${vst3_plugin} CACHE INTERNAL "")
  set(FERROVOX_VST3_${arch}_HOST ${binary}/bin/ferrovox-vst3host.exe CACHE INTERNAL "")

  # The engine's behaviour tests for this target (tests/engine/windows), on the posix thread
  # model of the same compiler; skipped without it or without the tests.
  find_program(FERROVOX_${arch}_POSIX_CXX ${triple}-g++-posix)
  set(behaviour_bin ${CMAKE_BINARY_DIR}/windows-${arch}-behaviour/bin)
  set(behaviour ${behaviour_bin}/ferrovox_behaviour_tests.exe)
  set(goldens ${behaviour_bin}/ferrovox_golden_tests.exe ${behaviour_bin}/ferrovox_baseline_golden_tests.exe)
  if(FERROVOX_BUILD_TESTS AND FERROVOX_${arch}_POSIX_CXX)
    ExternalProject_Add(ferrovox_windows_${arch}_behaviour
      SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/engine/windows
      BINARY_DIR ${CMAKE_BINARY_DIR}/windows-${arch}-behaviour
      CMAKE_GENERATOR ${CMAKE_GENERATOR}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/tests/engine/windows/mingw-${cpu}-posix.cmake
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DFERROVOX_VERSION=${PROJECT_VERSION}
        -DFERROVOX_WERROR=${FERROVOX_WERROR}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${behaviour} ${goldens}
      USES_TERMINAL_BUILD ON)
    set(FERROVOX_BEHAVIOUR_${arch}_TESTS ${behaviour} CACHE INTERNAL "")
    set(FERROVOX_GOLDEN_${arch}_TESTS ${goldens} CACHE INTERNAL "")
  else()
    unset(FERROVOX_BEHAVIOUR_${arch}_TESTS CACHE)
    unset(FERROVOX_GOLDEN_${arch}_TESTS CACHE)
  endif()
  list(APPEND builds ${arch})
endforeach()
set(FERROVOX_WINDOWS_BUILDS ${builds} CACHE INTERNAL "Windows builds made by this build")
