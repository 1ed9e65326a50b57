# What the CLAP and VST3 plug-in modules share: the ABI headers, how a module is linked, and how
# it is installed (PluginInstall.cmake).
#
# The headers are Debian's dpf-source package: the CLAP ABI headers (clap/) and a C rendition of
# the VST3 ABI (travesty/), used where the package installs them and never copied into the tree.
find_path(FERROVOX_PLUGIN_ABI_DIR NAMES clap/entry.h PATHS /usr/share/dpf/distrho/src
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT FERROVOX_PLUGIN_ABI_DIR OR NOT EXISTS ${FERROVOX_PLUGIN_ABI_DIR}/travesty/factory.h)
  message(FATAL_ERROR "The CLAP and VST3 headers are missing: install the Debian package dpf-source")
endif()

include(PluginInstall)

if(NOT TARGET ferrovox_plugin_abi)
  add_library(ferrovox_plugin_abi INTERFACE)
  target_include_directories(ferrovox_plugin_abi SYSTEM INTERFACE ${FERROVOX_PLUGIN_ABI_DIR})
endif()

# A plug-in shell and its module: ferrovox_<format>_shell, an object library of SOURCE (a fuzzer
# links it in-process), and ferrovox_<format>, the module Ferrovox<SUFFIX> in OUTPUT_DIR, linked
# as it ships: the C++ run time inside it (on Windows every library but the system's), only the
# entry points exported (VERSION_SCRIPT on ELF; on Windows the ones marked dllexport), and no
# undefined symbol left for the host. Sanitizer builds share the host's run time instead: a run
# time inside the module leaves its start-up allocations behind when it is unloaded.
function(ferrovox_plugin_module format)
  cmake_parse_arguments(ARG "" "SOURCE;OUTPUT_DIR;SUFFIX;VERSION_SCRIPT" "" ${ARGN})
  set(shell ferrovox_${format}_shell)
  set(target ferrovox_${format})
  add_library(${shell} OBJECT ${ARG_SOURCE})
  target_link_libraries(${shell} PUBLIC ferrovox::plugin ferrovox_plugin_abi)
  add_library(${target} MODULE $<TARGET_OBJECTS:${shell}>)
  target_link_libraries(${target} PRIVATE ${shell})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME Ferrovox SUFFIX ${ARG_SUFFIX}
                                             LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  foreach(t ${shell} ${target})
    set_target_properties(${t} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    ferrovox_warnings(${t})
  endforeach()
  if(WIN32)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_VERSION_SCRIPT} -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_VERSION_SCRIPT})
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++)
    endif()
  endif()
endfunction()
