# One library per top-level folder. Sources are every .cpp below the folder
# except those under a tests/ folder and those under a subfolder with a
# CMakeLists.txt of its own (a smaller library the folder's library builds on);
# tests are tests/*.cpp of the folder and build into one GoogleTest program per
# library (a tests/ subfolder holds tests that need more than the library's own
# layers and builds into a program of its own).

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
  list(FILTER simd_srcs INCLUDE REGEX "(Avx2|Sse41)\\.cpp$")
  if(simd_srcs)
    set_source_files_properties(${simd_srcs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${LUMIDERMA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

function(lumiderma_tests name)
  if(NOT LUMIDERMA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_compile_options(${name}_tests PRIVATE ${LUMIDERMA_WARNINGS})
  target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    LUMIDERMA_TEST_DATA="${PROJECT_SOURCE_DIR}/testdata")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
