find_package(GTest REQUIRED)
include(GoogleTest)

# tobra_tests(subsystem LIBS lib...): every tests/*_test.cpp of the calling
# folder becomes one test executable <subsystem>_tests; files named
# *_xvfb_test.cpp go into <subsystem>_xvfb_tests, labelled xvfb, which
# scripts/test runs under a real X server.
function(tobra_tests subsystem)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_support.cpp)
  set(plain "")
  set(xvfb "")
  foreach(f IN LISTS all)
    if(f MATCHES "_xvfb_test\\.cpp$")
      list(APPEND xvfb ${f})
    else()
      list(APPEND plain ${f})
    endif()
  endforeach()
  set(home ${CMAKE_BINARY_DIR}/test-home)
  file(MAKE_DIRECTORY ${home}/data ${home}/config ${home}/tmp)
  set(envsource ${CMAKE_SOURCE_DIR}/cmake/test_environment.cpp)
  # The folder of the calling tests, for their checked-in fixtures (never
  # __FILE__, which a compiler cache may record relative to the build).
  set(envdefs TOBRA_TEST_HOME="${home}" TOBRA_TEST_PROGRAM_DIR_DEFAULT="${TOBRA_PROGRAM_DIR}"
      TOBRA_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
  if(plain)
    add_executable(${subsystem}_tests ${plain} ${support} ${envsource})
    target_compile_definitions(${subsystem}_tests PRIVATE ${envdefs} TOBRA_TEST_HEADLESS=1)
    target_link_libraries(${subsystem}_tests PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
    set_target_properties(${subsystem}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${subsystem}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${subsystem})
    tobra_test_compile(${subsystem}_tests)
    tobra_shuffled_run(${subsystem}_tests "${subsystem}")
  endif()
  if(xvfb)
    add_executable(${subsystem}_xvfb_tests ${xvfb} ${support} ${envsource})
    target_compile_definitions(${subsystem}_xvfb_tests PRIVATE ${envdefs} TOBRA_TEST_HEADLESS=0)
    target_link_libraries(${subsystem}_xvfb_tests PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
    set_target_properties(${subsystem}_xvfb_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${subsystem}_xvfb_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "xvfb;${subsystem}")
    tobra_test_compile(${subsystem}_xvfb_tests)
    tobra_shuffled_run(${subsystem}_xvfb_tests "xvfb;${subsystem}")
  endif()
endfunction()

# Test code is compiled without optimisation in the sanitizer build: it
# takes little of the tests' run time (the code under test keeps its own
# flags), and optimising it took over half of that build's compile time,
# most of what CI waits for on two cores. GoogleTest's headers are parsed
# once per program.
function(tobra_test_compile target)
  if(TOBRA_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# Each test also runs once more inside one process with all the others of its
# program, in an order drawn anew each run (the seed is printed): a test that
# leans on what another left behind, or leaves something behind, fails here.
function(tobra_shuffled_run target labels)
  add_test(NAME ${target}.shuffled COMMAND ${target} --gtest_shuffle)
  set_tests_properties(${target}.shuffled PROPERTIES LABELS "shuffle;${labels}")
endfunction()

# Test programs above the image layer that open documents on the dummy
# screen share these support files.
set(TOBRA_DOCUMENT_TEST_SUPPORT
  ${CMAKE_SOURCE_DIR}/toolkit/tests/desktop_support.cpp
  ${CMAKE_SOURCE_DIR}/image/tests/document_support.cpp
  ${CMAKE_SOURCE_DIR}/image/tests/composite_support.cpp
  ${CMAKE_SOURCE_DIR}/image/tests/memory_support.cpp)
