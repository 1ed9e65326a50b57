# cmake --install puts Ferrovox.clap and the Ferrovox.vst3 bundle where hosts find them:
# <prefix>/lib/clap and <prefix>/lib/vst3 for a given prefix, and ~/.clap and ~/.vst3 when the
# build keeps its default prefix.
# Run with -DCMAKE=<cmake> -DBUILD=<build folder> -DWORK=<scratch folder> -DDEFAULT_PREFIX=0|1
# -DMODULE_DIR=<the bundle's folder for this platform, e.g. x86_64-linux>.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
set(places "${WORK}/prefix/lib/clap|${WORK}/prefix/lib/vst3")
execute_process(COMMAND ${CMAKE} --install ${BUILD} --component plugins --prefix ${WORK}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install with a prefix failed")
endif()
if(DEFAULT_PREFIX)
  execute_process(COMMAND ${CMAKE} -E env HOME=${WORK}/home ${CMAKE} --install ${BUILD} --component plugins
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install into the home folder failed")
  endif()
  list(APPEND places "${WORK}/home/.clap|${WORK}/home/.vst3")
endif()
foreach(place ${places})
  string(REPLACE "|" ";" dirs "${place}")
  list(GET dirs 0 clap)
  list(GET dirs 1 vst3)
  foreach(file ${clap}/Ferrovox.clap ${vst3}/Ferrovox.vst3/Contents/${MODULE_DIR}/Ferrovox.so
          ${vst3}/Ferrovox.vst3/Contents/Resources)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  message(STATUS "installed into ${clap} and ${vst3}")
endforeach()
