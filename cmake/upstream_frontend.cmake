# Chromium's own DevTools front-end, built from its npm sources: an optional
# step, outside `all`, whose folder can be compiled in instead of the pinned
# one (-DVARNEL_FRONTEND_DIR=<build>/upstream_frontend/front_end).
#
#   cmake --build build/default --target varnel_upstream_frontend
#
# The packages are pinned in inspector/tools/upstream_frontend/package-lock.json.
set(varnel_upstream_src ${PROJECT_SOURCE_DIR}/inspector/tools/upstream_frontend)
set(varnel_upstream_work ${CMAKE_BINARY_DIR}/upstream_frontend)
set(VARNEL_UPSTREAM_FRONTEND_DIR ${varnel_upstream_work}/front_end)
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(VARNEL_NPM npm)
find_program(NODE_EXECUTABLE node)
if(NOT NODE_EXECUTABLE OR NOT VARNEL_NPM)
  return()
endif()

set(varnel_upstream_installed ${varnel_upstream_work}/installed-package-lock.json)
add_custom_command(
  OUTPUT ${varnel_upstream_installed}
  COMMAND ${CMAKE_COMMAND} -DLOCK_DIR=${varnel_upstream_src} -DDEST=${varnel_upstream_work}
    -DNPM=${VARNEL_NPM} -P ${varnel_upstream_src}/install.cmake
  DEPENDS ${varnel_upstream_src}/package-lock.json ${varnel_upstream_src}/install.cmake
  COMMENT "Installing the upstream DevTools front-end's pinned packages"
  VERBATIM)

# Listed rather than globbed: a glob would be checked again on every build.
set(varnel_upstream_scripts)
foreach(script ast build bundle check files gen_blink_data gen_css gen_documents gen_host_runtime gen_images gen_injected
               gen_locales gen_protocol gen_skills notices page_modules ui_strings)
  list(APPEND varnel_upstream_scripts ${varnel_upstream_src}/${script}.mjs)
endforeach()
set(varnel_upstream_stamp ${varnel_upstream_work}/front_end.stamp)
add_custom_command(
  OUTPUT ${varnel_upstream_stamp}
  COMMAND ${NODE_EXECUTABLE} ${varnel_upstream_src}/build.mjs
    ${varnel_upstream_work}/node_modules ${varnel_upstream_work}/stage ${VARNEL_UPSTREAM_FRONTEND_DIR}
  COMMAND ${NODE_EXECUTABLE} ${varnel_upstream_src}/check.mjs ${VARNEL_UPSTREAM_FRONTEND_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${varnel_upstream_stamp}
  DEPENDS ${varnel_upstream_installed} ${varnel_upstream_scripts}
  COMMENT "Building the upstream DevTools front-end into ${VARNEL_UPSTREAM_FRONTEND_DIR}"
  VERBATIM)
add_custom_target(varnel_upstream_frontend DEPENDS ${varnel_upstream_stamp})

# Checks of that build; scripts/setup.sh builds the target, and a build
# folder where it never was built skips them (status 77).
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
