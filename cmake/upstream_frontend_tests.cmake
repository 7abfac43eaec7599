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
