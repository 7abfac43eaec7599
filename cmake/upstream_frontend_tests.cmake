if(NOT TARGET varnel_upstream_frontend OR CMAKE_CROSSCOMPILING)
  return()
endif()

# Checks of the front-end built by cmake/upstream_frontend.cmake; a build
# folder that compiles in another one skips them (status 77).
add_test(NAME upstream_frontend
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/upstream_frontend.test.mjs)
set_tests_properties(upstream_frontend PROPERTIES LABELS build TIMEOUT 120 SKIP_RETURN_CODE 77
  ENVIRONMENT "UPSTREAM_FRONTEND_DIR=${VARNEL_UPSTREAM_FRONTEND_DIR};VARNEL_INSPECTOR_BIN=$<TARGET_FILE:varnel_inspector>")

# Moving the pins (scripts/update-frontend.sh), on copies of them; asks npm's
# registry and builds nothing.
add_test(NAME update_frontend
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/update_frontend.test.mjs)
set_tests_properties(update_frontend PROPERTIES LABELS build TIMEOUT 120)

# The window with that front-end, against a real node (also skipped until
# the folder is built).
if(TARGET varnel_window_gtk)
  add_test(NAME gui_upstream_front_end
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/gui_upstream_front_end.test.mjs)
  set_tests_properties(gui_upstream_front_end PROPERTIES LABELS gui TIMEOUT 120 SKIP_RETURN_CODE 77
    ENVIRONMENT "${VARNEL_GUI_TEST_ENV};UPSTREAM_FRONTEND_DIR=${VARNEL_UPSTREAM_FRONTEND_DIR}")
endif()

# The JavaScriptCore parse check on a small folder: a module, a classic
# script that is no module, and a file that is neither, named with its line.
if(TARGET varnel_jsc_syntax)
  set(varnel_jsc_fixture ${CMAKE_BINARY_DIR}/jsc_syntax_fixture)
  file(REMOVE_RECURSE ${varnel_jsc_fixture})
  file(WRITE ${varnel_jsc_fixture}/entrypoints/module.js "import {a} from './a.js';\nexport const b = a ?? 1;\n")
  file(WRITE ${varnel_jsc_fixture}/classic.js "with (Math) { globalThis.pi = PI; }\n")
  file(WRITE ${varnel_jsc_fixture}/panels/broken.js "export const ok = 1;\nexport const x = ;\n")
  add_test(NAME upstream_frontend_jsc_refuses COMMAND varnel_jsc_syntax ${varnel_jsc_fixture})
  set_tests_properties(upstream_frontend_jsc_refuses PROPERTIES LABELS build TIMEOUT 30
    PASS_REGULAR_EXPRESSION "^panels/broken\\.js:2: [^\n]+\njsc_syntax: 1 of 3 JavaScript files"
    FAIL_REGULAR_EXPRESSION "module\\.js|classic\\.js")
endif()
