# Fails when an object defines an out-of-line function with four-lane values in its signature.
# Code on the four-lane types is compiled for AVX2 only where it is inlined into an AVX2 function;
# an out-of-line copy would be compiled for the baseline instruction set and pass its 32-byte
# arguments in another way than its AVX2 callers (and would cost a call per operation).
# Run with -DNM=<nm> -DOBJECTS=<a;b;...>.
cmake_minimum_required(VERSION 3.25)
set(found "")
set(count 0)
foreach(object ${OBJECTS})
  execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${object}")
  endif()
  math(EXPR count "${count} + 1")
  string(REGEX MATCHALL "[^\n]*(Avx2F64x4|Avx2I64x4|Twice<)[^\n]*" hits "${symbols}")
  if(hits)
    list(GET hits 0 first)
    list(LENGTH hits n)
    string(APPEND found "  ${object}: ${n}, first: ${first}\n")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no object files to scan")
endif()
if(found)
  message(FATAL_ERROR "out-of-line four-lane functions:\n${found}")
endif()
message(STATUS "${count} object files, every four-lane function inlined")
