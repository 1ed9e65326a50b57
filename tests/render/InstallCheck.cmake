# `cmake --install` of a configured and built tree into a staging folder (DESTDIR), with HOME
# pointed at a folder of its own: the tool lands in <prefix>/bin and runs; the plug-ins land in
# <prefix>/lib/lv2, lib/vst, lib/clap and lib/vst3 for any --prefix given, the default one
# included, and in the home folders without one; the presets beside them (<prefix>/share/vst3/
# presets and share/ferrovox, or ~/.vst3/presets and ~/.local/share/ferrovox); the tool's bash
# completion and (-DMAN_PAGE=ON) its man page under <prefix>/share.
#   cmake -DBUILD=<build folder> -DWORK=<scratch folder> [-DRUNNER=<emulator>] [-DMAN_PAGE=ON] -P InstallCheck.cmake
file(REMOVE_RECURSE "${WORK}")
set(stage "${WORK}/stage")
set(home "${WORK}/home")
file(MAKE_DIRECTORY "${home}")
set(ENV{HOME} "${home}")
set(ENV{DESTDIR} "${stage}")

function(install_component component)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component ${component} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing ${component} ${ARGN} failed:\n${out}${err}")
  endif()
endfunction()

function(expect_file path)
  if(NOT EXISTS "${path}")
    file(GLOB_RECURSE found RELATIVE "${WORK}" "${WORK}/*")
    message(FATAL_ERROR "expected ${path}; installed:\n${found}")
  endif()
endfunction()

install_component(tools --prefix /usr/local)
expect_file("${stage}/usr/local/bin/ferrovox-render")
execute_process(COMMAND ${RUNNER} "${stage}/usr/local/bin/ferrovox-render" --version RESULT_VARIABLE rc OUTPUT_VARIABLE version)
if(NOT rc EQUAL 0 OR NOT version MATCHES "^ferrovox-render ")
  message(FATAL_ERROR "the installed tool does not run: ${rc} ${version}")
endif()

install_component(tools --prefix /opt/fv)
expect_file("${stage}/opt/fv/bin/ferrovox-render")
expect_file("${stage}/opt/fv/share/bash-completion/completions/ferrovox-render")
if(MAN_PAGE)
  expect_file("${stage}/opt/fv/share/man/man1/ferrovox-render.1")
endif()

# An explicit prefix equal to the default is still a prefix, for every plug-in format.
install_component(plugins --prefix /usr/local)
expect_file("${stage}/usr/local/lib/lv2/ferrovox.lv2/manifest.ttl")
expect_file("${stage}/usr/local/lib/clap/Ferrovox.clap")
expect_file("${stage}/usr/local/lib/vst3/Ferrovox.vst3")
expect_file("${stage}/usr/local/lib/lv2/ferrovox.lv2/presets.ttl")
expect_file("${stage}/usr/local/share/vst3/presets/quillstone/Ferrovox/Gentle Bus Glue.vstpreset")
expect_file("${stage}/usr/local/share/vst3/presets/quillstone/Ferrovox Mono/Gentle Bus Glue.vstpreset")
expect_file("${stage}/usr/local/share/ferrovox/presets/vst/Gentle Bus Glue.fxp")
expect_file("${stage}/usr/local/share/ferrovox/presets/vst/Ferrovox Factory.fxb")
expect_file("${stage}/usr/local/share/ferrovox/presets/state/bus-glue.state")
if(EXISTS "${stage}${home}")
  file(GLOB_RECURSE found RELATIVE "${stage}${home}" "${stage}${home}/*")
  message(FATAL_ERROR "--prefix /usr/local installed into the home folder: ${found}")
endif()

install_component(plugins)
expect_file("${stage}${home}/.lv2/ferrovox.lv2/manifest.ttl")
expect_file("${stage}${home}/.vst3/presets/quillstone/Ferrovox/Gentle Bus Glue.vstpreset")
expect_file("${stage}${home}/.local/share/ferrovox/presets/vst/Gentle Bus Glue.fxp")
