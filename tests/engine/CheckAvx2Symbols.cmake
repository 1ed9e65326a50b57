# Checks the objects compiled for AVX2 (the engine's AVX2 chain, and the tests' and the floor
# table's AVX2 copies). Fails when one
#  - defines a weak or COMDAT symbol (an inline function, a template instance, a vtable) that
#    does not name the ferrovox::avx2 namespace. The linker keeps one copy of each such symbol
#    for the whole program; if it kept the AVX2 copy of something the baseline code also uses,
#    a processor without AVX2 would run AVX2 instructions there. What names ferrovox::avx2 (in
#    itself or in a template argument) no baseline code can refer to;
#  - defines a global function or object outside ferrovox::avx2 other than the AVX2
#    entries the engine constructors call (newCore<Avx2>): in a static library the linker takes
#    such a symbol from whichever member it reaches first, so a baseline caller could get the
#    AVX2 copy without any duplicate-definition error;
#  - has a static initialiser: it runs at start-up on every processor, AVX2 or not;
#  - defines any function with four-lane values in its name: the four-lane operations are meant
#    to be inlined into the stages' loops, and a call per operation would cost more than it does.
#
# Run with -DNM=<nm>, -DFORMAT=elf or -DFORMAT=coff -DOBJDUMP=<objdump> -DCXXFILT=<c++filt>, and
# -DOBJECTS=<a;b;...> or -DOBJECT_DIRS=<folder;...> (every .o and .obj in them).
cmake_minimum_required(VERSION 3.25)
# Allowed outside the namespace, each for its reason:
#  - DW.ref.__gxx_personality_v0: a pointer to the C++ run time's unwinding routine, data;
#  - typeinfo (name) for ...: the run-time type data of the interface classes the cores derive
#    from, data with the same bytes on every instruction set (the COFF builds emit it everywhere);
#  - zzz: the COFF section holding the compiler's identification string;
#  - ferrovox::<Engine>::newCore<(ferrovox::InstructionSet)1>() and ferrovox::avx2probes::...:
#    the entries into the AVX2 code (the engines' cores, the tests' probes), called only where the
#    processor runs AVX2 and named apart from every baseline function.
set(allowed "^(DW\\.ref\\.__gxx_personality_v0|typeinfo for ferrovox::[A-Za-z]+|typeinfo name for ferrovox::[A-Za-z]+|zzz|ferrovox::StripEngineCore\\* ferrovox::[A-Za-z_:]+::newCore<\\(ferrovox::InstructionSet\\)1>\\(\\)|ferrovox::avx2probes::.*)$")

foreach(dir ${OBJECT_DIRS})
  file(GLOB_RECURSE found ${dir}/*.o ${dir}/*.obj)
  list(APPEND OBJECTS ${found})
endforeach()
set(report "")
set(count 0)
foreach(object ${OBJECTS})
  math(EXPR count "${count} + 1")
  set(names "")
  execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]*_GLOBAL__sub_I_[^\n]*" initialisers "${symbols}")
  if(initialisers)
    list(GET initialisers 0 first)
    string(APPEND report "  ${object}: a static initialiser, ${first}\n")
  endif()
  string(REGEX MATCHALL "[^\n]*(Avx2F64x4|Avx2I64x4|Twice<)[^\n]*" four "${symbols}")
  if(four)
    list(GET four 0 first)
    list(LENGTH four n)
    string(APPEND report "  ${object}: ${n} out-of-line four-lane functions, first: ${first}\n")
  endif()
  if(FORMAT STREQUAL "coff")
    # COMDAT sections are named after their symbol: .text$<symbol>, .rdata$<symbol>, ...
    execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${OBJDUMP} cannot read ${object}")
    endif()
    string(REGEX MATCHALL "[ \t]\\.[a-z]+\\$[^ \t\n]+" hits "${sections}")
    set(mangled "")
    foreach(hit ${hits})
      string(REGEX REPLACE "^[ \t]\\.[a-z]+\\$" "" symbol "${hit}")
      list(APPEND mangled ${symbol})
    endforeach()
    if(mangled)
      list(REMOVE_DUPLICATES mangled)
      execute_process(COMMAND ${CXXFILT} ${mangled} OUTPUT_VARIABLE demangled RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${CXXFILT} failed on ${object}")
      endif()
      string(REPLACE ";" "\\;" demangled "${demangled}")
      string(REPLACE "\n" ";" names "${demangled}")
    endif()
    # And the global definitions (T, D, B, R, S, G, C).
    set(kinds "TDBRSGC")
  else()
    # Weak (W, w, V, v), unique (u) and global (T, D, B, R, S, G, C) definitions.
    set(kinds "WwVvuTDBRSGC")
  endif()
  string(REPLACE ";" "\\;" symbols "${symbols}")
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-fA-F]* *[${kinds}] (.*)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(names)
    list(REMOVE_DUPLICATES names)
  endif()
  set(bad "")
  foreach(name ${names})
    if(name STREQUAL "" OR name MATCHES "ferrovox::avx2::" OR name MATCHES "${allowed}")
      continue()
    endif()
    list(APPEND bad "${name}")
  endforeach()
  if(bad)
    list(LENGTH bad n)
    list(GET bad 0 first)
    string(APPEND report "  ${object}: ${n} shared symbols outside ferrovox::avx2, first: ${first}\n")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no object files to scan")
endif()
if(report)
  message(FATAL_ERROR "AVX2 objects:\n${report}")
endif()
message(STATUS "${count} AVX2 object files: every shared symbol in ferrovox::avx2, no static initialiser, every four-lane function inlined")
