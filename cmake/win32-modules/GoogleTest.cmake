# Stands in for CMake's GoogleTest module in the Windows build: every test
# binary becomes ONE CTest entry, run once under Wine, rather than one Wine
# process per test case (Wine's start-up would dominate the suite's time).
# The options of CMake's gtest_discover_tests are accepted; PROPERTIES apply
# to the one entry, EXTRA_ARGS are passed to the binary, the rest is ignored.
function(gtest_discover_tests target)
  cmake_parse_arguments(arg "NO_PRETTY_TYPES;NO_PRETTY_VALUES"
    "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TEST_LIST;DISCOVERY_TIMEOUT;XML_OUTPUT_DIR;DISCOVERY_MODE"
    "EXTRA_ARGS;PROPERTIES;TEST_FILTER" ${ARGN})
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${target} COMMAND ${target} ${arg_EXTRA_ARGS} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  # Inside the suite's Wine session (cmake/windows.cmake).
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED ${VARNEL_WINE_FIXTURE})
  if(arg_PROPERTIES)
    set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()

function(gtest_add_tests)
  cmake_parse_arguments(arg "" "TARGET" "" ${ARGN})
  gtest_discover_tests(${arg_TARGET})
endfunction()
