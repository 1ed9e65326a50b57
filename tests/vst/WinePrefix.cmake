# Creates the private Wine prefix the Windows plug-in tests share (once; later runs reuse it).
# Run with -DWINE=<64-bit wine loader> -DPREFIX=<folder>; WINE* variables come from the test.
cmake_minimum_required(VERSION 3.25)
if(EXISTS ${PREFIX}/system.reg)
  return()
endif()
file(MAKE_DIRECTORY ${PREFIX})
execute_process(COMMAND ${WINE} wineboot.exe -i RESULT_VARIABLE rc)
# The registry reaches the disk when the prefix's server shuts down.
find_program(WINESERVER wineserver)
if(WINESERVER)
  execute_process(COMMAND ${WINESERVER} -w)
endif()
if(NOT rc EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "wineboot could not create the prefix ${PREFIX} (exit ${rc})")
endif()
