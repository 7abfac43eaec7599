# Deno's inspector, the second one the program is run against beside node's.
# scripts/setup.sh installs Deno from npm (the version and integrity pinned in
# scripts/test-tools/package-lock.json) into build/tools/; -DVARNEL_DENO=<deno>
# names another. Without one, the Deno tests are registered but disabled.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(VARNEL_DENO deno PATHS ${PROJECT_SOURCE_DIR}/build/tools/bin NO_DEFAULT_PATH
  DOC "Deno, the second inspector of the test suite")

add_test(NAME deno_e2e
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/deno_e2e.test.mjs)
set_tests_properties(deno_e2e PROPERTIES LABELS e2e TIMEOUT 120
  ENVIRONMENT "VARNEL_INSPECTOR_BIN=$<TARGET_FILE:varnel_inspector>;VARNEL_DENO=${VARNEL_DENO}")
set(varnel_deno_tests deno_e2e)
if(TARGET varnel_window_gtk)
  add_test(NAME gui_deno
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/gui_deno.test.mjs)
  set_tests_properties(gui_deno PROPERTIES LABELS gui TIMEOUT 120
    ENVIRONMENT "${VARNEL_GUI_TEST_ENV};VARNEL_DENO=${VARNEL_DENO}")
  list(APPEND varnel_deno_tests gui_deno)
endif()
if(NOT VARNEL_DENO)
  message(STATUS "Deno not found in build/tools/bin: the Deno tests are disabled (scripts/setup.sh installs it)")
  set_tests_properties(${varnel_deno_tests} PROPERTIES DISABLED TRUE)
endif()
