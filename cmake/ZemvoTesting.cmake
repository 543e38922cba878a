# Test, fuzz and benchmark helpers. Each is a no-op unless its option is on, so
# subsystems declare all three unconditionally beside their code.

if(ZEMVO_TESTS)
  # GoogleTest is built from Debian's sources so that the same version serves
  # the native and the mingw-w64 build.
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
endif()

# zemvo_add_test(<name> <sources...> LIBS <libs...>)
#
# Natively every test case becomes its own CTest entry. Under Wine a process
# start costs far more than a test case, so a Windows test executable runs as
# one CTest entry holding all its cases.
function(zemvo_add_test name)
  if(NOT ZEMVO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
  endif()
endfunction()

# zemvo_add_fuzzer(<name> <sources...> LIBS <libs...>)
#
# A libFuzzer target (the sources define LLVMFuzzerTestOneInput). Built by the
# fuzz preset only; `make fuzz` runs every target for a bounded time.
function(zemvo_add_fuzzer name)
  if(NOT ZEMVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZEMVO_FUZZERS ${name})
endfunction()

# zemvo_add_bench(<name> <sources...> LIBS <libs...>) — a Google Benchmark program.
function(zemvo_add_bench name)
  if(NOT ZEMVO_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
