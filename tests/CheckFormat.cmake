# Fails when a source file differs from what clang-format makes of it (.clang-format at the root).
file(GLOB_RECURSE sources
     ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp ${ROOT}/vst/*.h ${ROOT}/vst/*.cpp ${ROOT}/au/*.h ${ROOT}/au/*.cpp
     ${ROOT}/lv2/*.h ${ROOT}/lv2/*.cpp ${ROOT}/render/*.h ${ROOT}/render/*.cpp ${ROOT}/platform/*.h
     ${ROOT}/platform/*.cpp ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp
     ${ROOT}/fuzz/*.h ${ROOT}/fuzz/*.cpp ${ROOT}/plugin/*.h ${ROOT}/plugin/*.cpp ${ROOT}/clap/*.cpp
     ${ROOT}/vst3/*.cpp)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${sources} RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "clang-format would change these files (run clang-format -i on them):\n${out}")
endif()
