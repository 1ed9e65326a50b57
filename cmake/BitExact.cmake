# Compile settings that every Ferrovox target shares.
#
# What the build guarantees: an engine gives the same output bits for the same input, controls
# and seeds on every build, shell, processor and lane form (the golden renders check each one;
# engine/Precision.h names where the extended type differs). So every build computes in plain
# IEEE double:
#  - no -ffast-math (no reassociation, no reciprocal tricks, NaN semantics kept);
#  - -ffp-contract=off, so no compiler ever fuses a*b+c into an FMA;
#  - on 32-bit x86, SSE2 arithmetic instead of the x87 stack, whose 80-bit registers
#    would otherwise round intermediate results differently. Only code that asks for
#    long double explicitly uses the extended format.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" OR
   (CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "86"))
  add_compile_options(-msse2 -mfpmath=sse)
endif()

set(FERROVOX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Wunused -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2)
if(FERROVOX_WERROR)
  list(APPEND FERROVOX_WARNINGS -Werror)
endif()

# Applies the project's warnings to one target (third-party code is left alone).
function(ferrovox_warnings target)
  target_compile_options(${target} PRIVATE ${FERROVOX_WARNINGS})
endfunction()
