# Helpers that keep each folder's build description out of the way of the others:
# a library takes every .cpp under its folder, a test folder makes one program per *_test.cpp.

# External libraries by pkg-config module, created once as imported targets PkgConfig::<name>.
function(vnsm_pkg name)
  if(NOT TARGET PkgConfig::${name})
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  endif()
endfunction()

# Precompiled standard headers (VNSM_PCH, for the sanitised test build): the standard library is
# most of what each source compiles. A precompiled header serves only sources compiled as it was,
# so there are two: for libraries (position-independent code) and for test programs (executables,
# with GoogleTest). A source that differs in what the headers see compiles them as usual.
set(VNSM_PCH_HEADERS <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <set> <sstream>
    <string> <thread> <vector>)
function(vnsm_pch_host target kind)
  if(kind STREQUAL "LIBRARY")
    add_library(${target} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    target_precompile_headers(${target} PRIVATE ${VNSM_PCH_HEADERS})
  else()
    add_executable(${target} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock)
    target_precompile_headers(${target} PRIVATE ${VNSM_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
    # The test programs reuse this header: it is compiled as they are.
    target_compile_options(${target} PRIVATE ${VNSM_TEST_COMPILE_OPTIONS})
  endif()
  target_link_libraries(${target} PRIVATE Threads::Threads)
  # ccache reuses what clang compiled with the header only when the header records no time.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# vnsm_library(<target> <folder> [DEPS ...]): a static library of all sources under <folder>.
# Files named *_main.cpp are program entry points and stay out of the library.
function(vnsm_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  list(FILTER srcs EXCLUDE REGEX "_main\\.cpp$")
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${srcs})
  # Sixteen sources per compile: most of a source's compile time goes into the headers it
  # includes, which the sources of one folder share.
  if(VNSM_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(VNSM_PCH)
    target_precompile_headers(${target} REUSE_FROM vnsm_pch_library)
  endif()
  # A folder may add its own external dependencies in <folder>/deps.cmake.
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/deps.cmake)
    set(VNSM_TARGET ${target})
    include(${CMAKE_SOURCE_DIR}/${folder}/deps.cmake)
  endif()
endfunction()

# vnsm_tests(<folder> DEPS ... [PROPERTIES ...]): one GoogleTest program per *_test.cpp under
# tests/<folder>, its cases with the given test properties besides their own.
# The label comes from the name: *_e2e_test.cpp -> e2e, *_gui_test.cpp -> gui, else unit.
function(vnsm_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(target test_${folder}_${name})
    string(REPLACE "/" "_" target ${target})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} vnsm_test_support GTest::gtest_main GTest::gmock)
    target_compile_options(${target} PRIVATE ${VNSM_TEST_COMPILE_OPTIONS})
    if(VNSM_PCH)
      target_precompile_headers(${target} REUSE_FROM vnsm_pch_test)
    endif()
    set(label unit)
    if(name MATCHES "_e2e_test$")
      set(label e2e)
    elseif(name MATCHES "_gui_test$")
      set(label gui)
    endif()
    # Without timings from an earlier run ctest starts the tests in this order, highest cost first:
    # the long ones (the windows, whole programs, simulated phones) early, so that a run on a
    # small machine does not end on one of them running alone.
    set(cost 1)
    if(label STREQUAL "gui" OR target IN_LIST VNSM_LONG_TESTS)
      set(cost 3)
    elseif(label STREQUAL "e2e")
      set(cost 2)
    endif()
    set(props LABELS ${label} TIMEOUT 300 COST ${cost} ENVIRONMENT "VNSM_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
              ${ARG_PROPERTIES})
    if(target IN_LIST VNSM_FOUR_CORE_TESTS)
      # Its cases that run the real program with five simulated phones keep about four cores busy:
      # ctest counts them, so a parallel run does not starve one (or run two side by side on a
      # small machine). ctest starts such a case only when that many are free, which on a small
      # machine is at the end of the run: its other cases do not wait for it.
      gtest_discover_tests(${target} DISCOVERY_MODE ${VNSM_TEST_DISCOVERY} DISCOVERY_TIMEOUT 60
                           TEST_FILTER "-${VNSM_FOUR_CORE_CASES}" PROPERTIES ${props})
      gtest_discover_tests(${target} DISCOVERY_MODE ${VNSM_TEST_DISCOVERY} DISCOVERY_TIMEOUT 60
                           TEST_FILTER "${VNSM_FOUR_CORE_CASES}" PROPERTIES ${props} PROCESSORS 4)
    else()
      gtest_discover_tests(${target} DISCOVERY_MODE ${VNSM_TEST_DISCOVERY} DISCOVERY_TIMEOUT 60
                           PROPERTIES ${props})
    endif()
    add_dependencies(${target} vnsm_test_programs)
  endforeach()
endfunction()

# A program that loads the kit's components (platform/components) holds the whole kit and exports
# it: the components take the kit's entries from the program, so the linker may leave none out.
function(vnsm_host_kit_components target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  # Ahead of the program's objects; the kit's later ordinary appearance adds nothing twice.
  # (CMake's WHOLE_ARCHIVE feature refuses a library that also comes in without it.)
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:vnsm_soui>"
                      "LINKER:--no-whole-archive")
  target_link_libraries(${target} PRIVATE vnsm_soui)
  add_dependencies(${target} vnsm_ui_components)
endfunction()
