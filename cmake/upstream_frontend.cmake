# Chromium's own DevTools front-end, built from its npm sources into
# <build>/upstream_frontend/front_end: the folder compiled into the program
# unless VARNEL_FRONTEND_DIR names another (cmake/assets.cmake). A cross build
# makes its own, with this machine's node and esbuild.
#
# The packages are pinned in inspector/tools/upstream_frontend/package-lock.json.
set(varnel_upstream_src ${PROJECT_SOURCE_DIR}/inspector/tools/upstream_frontend)
set(varnel_upstream_work ${CMAKE_BINARY_DIR}/upstream_frontend)
set(VARNEL_UPSTREAM_FRONTEND_DIR ${varnel_upstream_work}/front_end)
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
set(VARNEL_UPSTREAM_FRONTEND_STAMP ${varnel_upstream_stamp})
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

# Every JavaScript file of the folder must parse in JavaScriptCore, the
# engine the Linux window runs it in; the table is made only once it does.
# A cross build's window is a Chromium engine, and gets no such step.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VARNEL_JSC IMPORTED_TARGET javascriptcoregtk-6.0)
endif()
if(VARNEL_JSC_FOUND)
  add_executable(varnel_jsc_syntax ${varnel_upstream_src}/jsc_syntax.cpp)
  target_link_libraries(varnel_jsc_syntax PRIVATE PkgConfig::VARNEL_JSC)
  target_compile_options(varnel_jsc_syntax PRIVATE -Wall -Wextra)
  set(varnel_upstream_jsc_stamp ${varnel_upstream_work}/front_end.jsc.stamp)
  add_custom_command(
    OUTPUT ${varnel_upstream_jsc_stamp}
    COMMAND varnel_jsc_syntax ${VARNEL_UPSTREAM_FRONTEND_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${varnel_upstream_jsc_stamp}
    DEPENDS ${varnel_upstream_stamp} varnel_jsc_syntax
    COMMENT "Parsing the upstream DevTools front-end's scripts in JavaScriptCore"
    VERBATIM)
  add_custom_target(varnel_upstream_frontend_jsc DEPENDS ${varnel_upstream_jsc_stamp})
  set(VARNEL_UPSTREAM_FRONTEND_STAMP ${varnel_upstream_jsc_stamp})
endif()
