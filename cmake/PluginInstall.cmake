# Installation of the plug-ins and their presets (component "plugins"), one rule for every format:
# by default into the user's own folders (~/.lv2, ~/.vst, ~/.clap, ~/.vst3, and the presets in
# ~/.vst3/presets and ~/.local/share/ferrovox), where every Linux host looks; with a prefix
# (cmake --install <build> --prefix /usr, or one given when the build was configured) into
# <prefix>/lib/<folder> (the presets into <prefix>/share/vst3/presets and <prefix>/share/ferrovox).
# A prefix given to cmake --install is always honoured, even one equal to the default: it
# arrives as a cache entry of the install script, where the script's own default is a plain
# variable. A prefix given at configure time is told from the default by CMake's flag, which
# it sets only on the first configure, so the default is remembered.
include_guard(GLOBAL)

if(NOT DEFINED CACHE{FERROVOX_DEFAULT_INSTALL_PREFIX})
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(FERROVOX_DEFAULT_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "the default install prefix")
  else()
    set(FERROVOX_DEFAULT_INSTALL_PREFIX "" CACHE INTERNAL "the default install prefix")
  endif()
endif()

# ferrovox_install_to(<file or folder> <folder in the home folder> <folder in <prefix>>)
function(ferrovox_install_to path user_folder prefix_folder)
  install(CODE "
    if(NOT DEFINED CACHE{CMAKE_INSTALL_PREFIX} AND \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${FERROVOX_DEFAULT_INSTALL_PREFIX}\")
      set(dest \"\$ENV{HOME}/${user_folder}\")
    else()
      set(dest \"\${CMAKE_INSTALL_PREFIX}/${prefix_folder}\")
    endif()
    file(INSTALL \"${path}\" DESTINATION \"\${dest}\" USE_SOURCE_PERMISSIONS)
  " COMPONENT plugins)
endfunction()

# ferrovox_install_plugin(<file or folder> <folder in the home folder> <folder in <prefix>/lib>)
function(ferrovox_install_plugin path user_folder system_folder)
  ferrovox_install_to("${path}" "${user_folder}" "lib/${system_folder}")
endfunction()
