# ONNX Runtime and the enciphered models come from the user cache that
# tools/setup.sh fills (tools/fetch_onnxruntime.sh, tools/models/build_models.sh).
# Nothing here fails the configuration when they are missing: the models are
# then simply not beside the programs and the model check is not built.

if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_lumiderma_cache "$ENV{XDG_CACHE_HOME}/lumiderma")
else()
  set(_lumiderma_cache "$ENV{HOME}/.cache/lumiderma")
endif()
set(LUMIDERMA_MODEL_DIR "${_lumiderma_cache}/models" CACHE PATH "Folder of the built md1.bin, ms1.bin, ms2.bin")
set(LUMIDERMA_ONNXRUNTIME_DIR "${_lumiderma_cache}/onnxruntime" CACHE PATH "ONNX Runtime (include/, lib/)")

# The program looks for its models in the program folder. configure_file
# copies again whenever a model file changes.
set(LUMIDERMA_MODELS_PRESENT ON)
foreach(model md1 ms1 ms2)
  if(EXISTS "${LUMIDERMA_MODEL_DIR}/${model}.bin")
    configure_file("${LUMIDERMA_MODEL_DIR}/${model}.bin" "${CMAKE_BINARY_DIR}/bin/${model}.bin" COPYONLY)
  else()
    set(LUMIDERMA_MODELS_PRESENT OFF)
  endif()
endforeach()
if(NOT LUMIDERMA_MODELS_PRESENT)
  message(STATUS "Models not found in ${LUMIDERMA_MODEL_DIR}; run tools/setup.sh to build them")
endif()

# ONNX Runtime as an imported target for whoever needs it.
find_path(LUMIDERMA_ONNXRUNTIME_INCLUDE onnxruntime_c_api.h
          PATHS "${LUMIDERMA_ONNXRUNTIME_DIR}/include" NO_DEFAULT_PATH)
find_file(LUMIDERMA_ONNXRUNTIME_LIBRARY libonnxruntime.so.1
          PATHS "${LUMIDERMA_ONNXRUNTIME_DIR}/lib" NO_DEFAULT_PATH)
if(LUMIDERMA_ONNXRUNTIME_INCLUDE AND LUMIDERMA_ONNXRUNTIME_LIBRARY AND NOT TARGET Lumiderma::onnxruntime)
  # The library goes beside the programs, which find it there through an $ORIGIN run path: the
  # program folder can be copied elsewhere and run by anyone, without the builder's cache.
  configure_file("${LUMIDERMA_ONNXRUNTIME_LIBRARY}" "${CMAKE_BINARY_DIR}/bin/libonnxruntime.so.1" COPYONLY)
  add_library(Lumiderma::onnxruntime SHARED IMPORTED)
  set_target_properties(Lumiderma::onnxruntime PROPERTIES
    IMPORTED_LOCATION "${CMAKE_BINARY_DIR}/bin/libonnxruntime.so.1"
    IMPORTED_SONAME libonnxruntime.so.1
    INTERFACE_INCLUDE_DIRECTORIES "${LUMIDERMA_ONNXRUNTIME_INCLUDE}")
endif()

# End-to-end check of the models on the astronaut portrait (and the model
# benchmark, bench/): tools/models/model_harness.h with libcrypto and libpng.
if(TARGET Lumiderma::onnxruntime)
  pkg_check_modules(LIBCRYPTO_CHECK REQUIRED IMPORTED_TARGET libcrypto)
endif()
if(LUMIDERMA_BUILD_TESTS AND TARGET Lumiderma::onnxruntime)
  find_package(PNG REQUIRED)
  add_executable(lumiderma_check_models ${PROJECT_SOURCE_DIR}/tools/models/check_models.cpp)
  target_include_directories(lumiderma_check_models PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(lumiderma_check_models PRIVATE ${LUMIDERMA_WARNINGS})
  target_link_libraries(lumiderma_check_models PRIVATE Lumiderma::onnxruntime PkgConfig::LIBCRYPTO_CHECK PNG::PNG)
  if(LUMIDERMA_MODELS_PRESENT)
    add_test(NAME models_astronaut
             COMMAND lumiderma_check_models "${CMAKE_BINARY_DIR}/bin"
                     "${CMAKE_BINARY_DIR}/bin/appdata.keys"
                     "${PROJECT_SOURCE_DIR}/testdata/astronaut.png")
    set_tests_properties(models_astronaut PROPERTIES TIMEOUT 120)
    # The downloads are cached once the models exist, so this needs no network.
    add_test(NAME models_reproducible COMMAND "${PROJECT_SOURCE_DIR}/tools/models/check_reproducible.sh")
    set_tests_properties(models_reproducible PROPERTIES TIMEOUT 300)
  endif()
endif()
