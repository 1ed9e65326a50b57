# ferrovox_runnable(<variable> <target>): a path a test can start <target> by. Natively that is
# the program itself. In a cross build with CMAKE_CROSSCOMPILING_EMULATOR it is a small script
# that starts the program under the emulator (the kernel refuses to start a foreign program
# itself unless the emulator has been registered with binfmt_misc, which CI cannot rely on).
# The script has the program's file name, in <build>/emulated/.
function(ferrovox_runnable variable target)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${variable} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(command "")
  foreach(word ${CMAKE_CROSSCOMPILING_EMULATOR})
    string(APPEND command "'${word}' ")
  endforeach()
  set(script ${CMAKE_BINARY_DIR}/emulated/$<TARGET_FILE_NAME:${target}>)
  set(${variable} ${script} PARENT_SCOPE)
  get_property(done GLOBAL PROPERTY FERROVOX_RUNNABLE_${target})
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY FERROVOX_RUNNABLE_${target} TRUE)
  file(GENERATE OUTPUT ${script}
       CONTENT "#!/bin/sh\nexec ${command}'$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
