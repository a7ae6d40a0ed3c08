# Compiler settings shared by every target of the project.

# SSE4.1 is the baseline instruction set; AVX2 variants are chosen at run time
# with function-level target attributes.
add_compile_options(-msse4.1)

set(LUMIDERMA_WARNINGS -Wall -Wextra -Werror)
# Unity builds (CMAKE_UNITY_BUILD, what tools/test.sh uses) compile a batch of sources as one unit:
# each unit's own anonymous-namespace helpers then look to GCC as if they came from a header, and
# it warns about every class that holds one. The warning guards headers and means nothing here.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND LUMIDERMA_WARNINGS -Wno-subobject-linkage)
endif()
# GCC 12 at -O3 inlines the standard library's string concatenation (`"text" + std::string&&`) and
# vector growth into copies and fills it then misjudges (-Wrestrict: "may overlap";
# -Wstringop-overflow: "writing into a region of size 0", "bound exceeds maximum object size") in any
# file that uses them so; the reports name no fault of ours and GCC 13 no longer makes them. Kept
# warnings, not errors, for that compiler. -Wrestrict's reports come from the library's own string
# code in many files and is off in the Release build (-O3), the one build that makes them, so that it
# builds without a warning; the -O2 builds keep the check.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND LUMIDERMA_WARNINGS -Wno-error=restrict -Wno-error=stringop-overflow
       $<$<CONFIG:Release>:-Wno-restrict>)
endif()

set(LUMIDERMA_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (with undefined) or 'thread'")
if(LUMIDERMA_SANITIZE STREQUAL "address")
  # Every undefined-behaviour report ends the run, except pointer overflow, which stays recoverable
  # so that tools/ubsan.supp can name the one known case in a third-party header.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      -fsanitize-recover=pointer-overflow)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMIDERMA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT LUMIDERMA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown LUMIDERMA_SANITIZE value '${LUMIDERMA_SANITIZE}'")
endif()
if(NOT LUMIDERMA_SANITIZE STREQUAL "")
  # Sanitizer builds only run tests: lighter optimisation and line tables compile about a third
  # faster and still give file and line in every report.
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1")
else()
  # The plain build keeps line tables (-g1) rather than full debug information: backtraces, crash
  # reports and profiles still name file and line, and the build compiles and links markedly faster.
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
