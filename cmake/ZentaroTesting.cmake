# One GoogleTest executable per test folder: every *_test.cpp of the folder is compiled in.
#   zentaro_add_test_dir(NAME <exe> LIBS <targets...> [SOURCES <extra sources...>] [DEFINITIONS <defs...>]
#                        [ENVIRONMENT <VAR=value...>])
if(CMAKE_CROSSCOMPILING)
  # Cross builds (aarch64 under user-mode emulation) compile GoogleTest from the sources Debian ships.
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # GCC 12 reports a false -Wrestrict inside GoogleTest's own sources.
    target_compile_options(gtest PRIVATE -Wno-restrict)
  endif()
  set(ZENTARO_GTEST_LIBS gtest_main gmock)
else()
  find_package(GTest REQUIRED)
  set(ZENTARO_GTEST_LIBS GTest::gtest_main GTest::gmock)
endif()
include(GoogleTest)

# glibc picks its maths functions (sin, exp, pow and the rest) at run time after the processor's features, and its
# FMA and AVX2 variants can round the last bit differently from the baseline ones. Tests that compare output bit for
# bit with a recording run with this in their environment: every x86-64 processor then runs the same functions.
set(ZENTARO_BASELINE_MATHS_ENV "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4")

function(zentaro_add_test_dir)
  cmake_parse_arguments(ARG "" "NAME" "LIBS;SOURCES;DEFINITIONS;ENVIRONMENT" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${ARG_NAME} ${_tests} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} ${ZENTARO_GTEST_LIBS} zentaro_options)
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_DEFINITIONS)
    target_compile_definitions(${ARG_NAME} PRIVATE ${ARG_DEFINITIONS})
  endif()
  set(_properties "")
  if(ARG_ENVIRONMENT)
    set(_properties PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ${_properties})
endfunction()

# A test that this build cannot run, registered all the same so that the run says so and why instead of leaving it
# out without a word: it prints the reason and reports itself skipped.
function(zentaro_add_skipped_test NAME REASON)
  add_test(NAME ${NAME} COMMAND ${CMAKE_COMMAND} -E echo "not run in this build: ${REASON}")
  # The echo itself cannot fail; ctest turns its output into the skip.
  set_tests_properties(${NAME} PROPERTIES SKIP_REGULAR_EXPRESSION "not run in this build: ")
endfunction()

# A test program that compares renders with the pinned output (tests/end_to_end/pinned_output_check.h) compares
# every output bit only where the arithmetic is the reference's (a forced scalar backend included: the choice of
# vector kernels must not change a bit); elsewhere it compares levels and says why.
function(zentaro_pinned_output_build TARGET)
  set(_inexact "")
  if(CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    set(_inexact "not a native x86-64 build")
  elseif(ZENTARO_SANITIZE OR ZENTARO_SANITIZE_THREAD)
    set(_inexact "a sanitizer build")
  elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(_inexact "compiled by ${CMAKE_CXX_COMPILER_ID}, the reference by GCC")
  elseif(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    set(_inexact "a ${CMAKE_BUILD_TYPE} build, the reference a Release or RelWithDebInfo one")
  endif()
  if(_inexact)
    target_compile_definitions(${TARGET} PRIVATE "ZENTARO_PINNED_OUTPUT_INEXACT=\"${_inexact}\"")
  endif()
endfunction()
