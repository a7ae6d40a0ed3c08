# One library per top-level folder. Sources are every .cpp below the folder
# except those under a tests/ folder and those under a subfolder with a
# CMakeLists.txt of its own (a smaller library the folder's library builds on);
# tests are tests/*.cpp of the folder and build into one GoogleTest program per
# library (a tests/ subfolder holds tests that need more than the library's own
# layers and builds into a program of its own).

# Test programs compile in unity batches of sixteen files, twice the libraries' eight: their files are
# mostly checks around the same test framework headers, which each batch parses once.
set(LUMIDERMA_TEST_UNITY_BATCH 16)

# Records a library in the order of the layers, bottom first; tools/target_graph.sh checks that
# no library links one recorded after it.
function(lumiderma_layer name)
  set_property(GLOBAL APPEND PROPERTY LUMIDERMA_LAYERS ${name})
endfunction()

function(lumiderma_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  lumiderma_layer(${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS own_lists)
    get_filename_component(sub ${list_file} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${sub}/")
  endforeach()
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS} ${ARG_PRIVATE_LIBS})
    return()
  endif()
  # Units that switch the instruction set with a target pragma are compiled on their own, never
  # inside a unity batch where the pragma could reach their neighbours.
  set(simd_srcs ${srcs})
  list(FILTER simd_srcs INCLUDE REGEX "(Avx2|Avx2Fma|Sse41)\\.cpp$")
  if(simd_srcs)
    set_source_files_properties(${simd_srcs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${LUMIDERMA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# A build that runs only some tests of a program (the sanitizer stages of tools/test.sh) names them
# in LUMIDERMA_TESTS_ONLY, a list of `program=filter` entries with the gtest filter it runs, and the
# program is compiled from the test files it needs only: those that define a test the filter's
# positive patterns match, and those that define no test (shared helpers). Programs not named keep
# every file.
set(LUMIDERMA_TESTS_ONLY "" CACHE STRING "program=gtest filter entries: build only the tests they run")

# Keeps in the list named by srcs_var the files that the filter of program `name` needs.
function(lumiderma_select_test_sources name srcs_var)
  set(filter "")
  foreach(entry IN LISTS LUMIDERMA_TESTS_ONLY)
    if(entry MATCHES "^${name}=(.*)$")
      set(filter "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(filter STREQUAL "")
    return()
  endif()
  # The positive patterns (before a '-'), each a glob over "Suite.Name", as regular expressions.
  string(REGEX REPLACE "-.*$" "" positive "${filter}")
  if(positive STREQUAL "")
    return()
  endif()
  string(REPLACE ":" ";" globs "${positive}")
  set(regexes "")
  foreach(glob IN LISTS globs)
    string(REGEX REPLACE "([][+.()^$|\\])" "\\\\\\1" regex "${glob}")
    string(REPLACE "*" ".*" regex "${regex}")
    string(REPLACE "?" "." regex "${regex}")
    list(APPEND regexes "^${regex}$")
  endforeach()
  set(kept "")
  foreach(src IN LISTS ${srcs_var})
    file(STRINGS ${src} lines REGEX "^ *(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    if(NOT lines)
      list(APPEND kept ${src})
      continue()
    endif()
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "\\( *([A-Za-z0-9_]+) *, *([A-Za-z0-9_]+)")
        # A declaration this reading does not follow (broken over lines): the file stays.
        list(APPEND kept ${src})
        break()
      endif()
      # Parameterised and typed tests run as Prefix/Suite.Name/N and Suite/N.Name.
      set(full "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
      set(names "${full}" "Prefix/${full}/0" "${CMAKE_MATCH_1}/0.${CMAKE_MATCH_2}")
      set(hit FALSE)
      foreach(regex IN LISTS regexes)
        foreach(test_name IN LISTS names)
          if(test_name MATCHES "${regex}")
            set(hit TRUE)
          endif()
        endforeach()
      endforeach()
      if(hit)
        list(APPEND kept ${src})
        break()
      endif()
    endforeach()
  endforeach()
  # The files that stay keep the unity batches they have in the whole program (batches of
  # LUMIDERMA_TEST_UNITY_BATCH in the order of the list): a new neighbour could meet helpers of the
  # same name.
  if(CMAKE_UNITY_BUILD)
    foreach(src IN LISTS kept)
      list(FIND ${srcs_var} ${src} index)
      math(EXPR batch "${index} / ${LUMIDERMA_TEST_UNITY_BATCH}")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP "batch_${batch}")
    endforeach()
    set(LUMIDERMA_TESTS_GROUPED TRUE PARENT_SCOPE)
  endif()
  set(${srcs_var} ${kept} PARENT_SCOPE)
endfunction()

function(lumiderma_tests name)
  if(NOT LUMIDERMA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  set(LUMIDERMA_TESTS_GROUPED FALSE)
  lumiderma_select_test_sources(${name}_tests srcs)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  set_target_properties(${name}_tests PROPERTIES UNITY_BUILD_BATCH_SIZE ${LUMIDERMA_TEST_UNITY_BATCH})
  if(LUMIDERMA_TESTS_GROUPED)
    set_target_properties(${name}_tests PROPERTIES UNITY_BUILD_MODE GROUP)
  endif()
  target_compile_options(${name}_tests PRIVATE ${LUMIDERMA_WARNINGS})
  # The tests' own sources are mostly set-up and checks around calls into the libraries, which keep
  # their optimisation: -Og (most of -O1's optimisation, for less compile time) without line tables
  # (a failed check names its file and line by itself) compiles them in about half the time of -O2
  # -g1, and runs them about as fast as -O1. The sanitizer builds (-O1 throughout) compile them
  # unoptimised and keep the line tables their reports name.
  if(LUMIDERMA_SANITIZE STREQUAL "")
    target_compile_options(${name}_tests PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og> $<$<CONFIG:RelWithDebInfo>:-g0>)
  else()
    target_compile_options(${name}_tests PRIVATE -O0)
  endif()
  target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    LUMIDERMA_TEST_DATA="${PROJECT_SOURCE_DIR}/testdata")
  # The sanitizer stages run their programs directly, not through CTest: listing each instrumented
  # program's tests after every link would only cost their start-up.
  if(LUMIDERMA_SANITIZE STREQUAL "")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
