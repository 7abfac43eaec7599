# The GTK 4 + WebKitGTK back-end, built as a module that the executable loads
# with dlopen when it opens a window, so that the executable links no GUI
# library. The module sits in lib/varnel_inspector/ beside the executable in
# the build tree, and in <prefix>/lib/varnel_inspector/ once installed.

# Without the GTK and WebKitGTK development files the program still builds
# and --print-url works; opening a window then reports the missing module.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VARNEL_GUI IMPORTED_TARGET gtk4 webkitgtk-6.0)
if(NOT VARNEL_GUI_FOUND)
  message(WARNING "gtk4 or webkitgtk-6.0 not found: building without the window back-end and its tests")
  return()
endif()

if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(VARNEL_MODULE_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/lib/varnel_inspector)
else()
  set(VARNEL_MODULE_DIR ${PROJECT_BINARY_DIR}/lib/varnel_inspector)
endif()

# The scripts the module injects into the page (page_scripts/*.js), compiled
# in as a table of their own by the front-end's generator.
set(varnel_page_scripts_dir ${VARNEL_SRC}/page_scripts)
set(varnel_page_scripts_gen ${CMAKE_BINARY_DIR}/generated/page_scripts)
file(MAKE_DIRECTORY ${varnel_page_scripts_gen})
add_custom_command(
  OUTPUT ${varnel_page_scripts_gen}/table.cpp ${varnel_page_scripts_gen}/data.s
  COMMAND ${varnel_embed_command} --table page_scripts ${varnel_page_scripts_dir}
    ${varnel_page_scripts_gen}/table.cpp ${varnel_page_scripts_gen}/data.s ${varnel_page_scripts_gen}/table.d
  DEPENDS ${varnel_embed_depends}
  DEPFILE ${varnel_page_scripts_gen}/table.d
  COMMENT "Compiling the page scripts into the GUI module"
  VERBATIM)

# The module keeps copies of the JSON reader, the host rules (for source
# maps and who may ask), the loads queue, the caret's pacing and the color
# scheme's rule of its own, hidden like the rest of it.
add_library(varnel_window_gtk MODULE ${VARNEL_SRC}/window_gtk.cpp ${VARNEL_SRC}/window_gtk_host.cpp
  ${VARNEL_SRC}/window_gtk_loads.cpp ${VARNEL_SRC}/window_gtk_reconnect.cpp ${VARNEL_SRC}/window_gtk_downloads.cpp
  ${VARNEL_SRC}/window_gtk_page.cpp ${VARNEL_SRC}/window_gtk_log_routing.cpp ${VARNEL_SRC}/window_gtk_caret.cpp
  ${VARNEL_SRC}/window_gtk_theme.cpp ${VARNEL_SRC}/window_gtk_engine_preload.cpp
  ${VARNEL_SRC}/window_gtk_environment.cpp ${VARNEL_SRC}/engine_environment.cpp
  ${VARNEL_SRC}/host_rules.cpp ${VARNEL_SRC}/load_queue.cpp ${VARNEL_SRC}/caret_pacing.cpp ${VARNEL_SRC}/color_scheme.cpp
  ${VARNEL_SRC}/json.cpp ${VARNEL_SRC}/utf8.cpp
  ${varnel_page_scripts_gen}/table.cpp ${varnel_page_scripts_gen}/data.s)
set_target_properties(varnel_window_gtk PROPERTIES
  PREFIX "" OUTPUT_NAME window_gtk
  LIBRARY_OUTPUT_DIRECTORY ${VARNEL_MODULE_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(varnel_window_gtk PRIVATE ${VARNEL_SRC})
target_link_libraries(varnel_window_gtk PRIVATE PkgConfig::VARNEL_GUI)
target_link_options(varnel_window_gtk PRIVATE -Wl,--no-undefined)
target_compile_options(varnel_window_gtk PRIVATE -Wall -Wextra)
add_dependencies(varnel_inspector varnel_window_gtk)
install(TARGETS varnel_window_gtk LIBRARY DESTINATION lib/varnel_inspector)

# The extension WebKit loads into each of its web processes (engine/ beside
# the module), to keep the engine's library messages off standard error. Never
# sanitized: the web process is WebKit's own binary.
add_library(varnel_web_process_messages MODULE ${VARNEL_SRC}/window_gtk_log_routing.cpp)
set_target_properties(varnel_web_process_messages PROPERTIES
  PREFIX "" OUTPUT_NAME web_process_messages
  LIBRARY_OUTPUT_DIRECTORY ${VARNEL_MODULE_DIR}/engine
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(varnel_web_process_messages PRIVATE VARNEL_WEB_PROCESS_EXTENSION)
target_include_directories(varnel_web_process_messages PRIVATE ${VARNEL_SRC})
target_link_libraries(varnel_web_process_messages PRIVATE PkgConfig::VARNEL_GUI)
target_compile_options(varnel_web_process_messages PRIVATE -Wall -Wextra -fno-sanitize=all)
target_link_options(varnel_web_process_messages PRIVATE -Wl,--no-undefined -fno-sanitize=all)
add_dependencies(varnel_inspector varnel_web_process_messages)
install(TARGETS varnel_web_process_messages LIBRARY DESTINATION lib/varnel_inspector/engine)

# The library the engine's processes start with (preload/ beside the module),
# in place of the C library's madvise: see engine_preload.h. It needs nothing
# but the C library, is never sanitized (the engine's programs are WebKit's
# own), and is loaded into the sandbox's launcher too.
add_library(varnel_engine_preload MODULE ${VARNEL_SRC}/engine_preload.cpp)
set_target_properties(varnel_engine_preload PROPERTIES
  PREFIX "" OUTPUT_NAME engine_preload
  LIBRARY_OUTPUT_DIRECTORY ${VARNEL_MODULE_DIR}/preload
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(varnel_engine_preload PRIVATE ${VARNEL_SRC})
target_compile_options(varnel_engine_preload PRIVATE -Wall -Wextra -fno-sanitize=all -fno-exceptions -fno-rtti)
target_link_options(varnel_engine_preload PRIVATE -Wl,--no-undefined -Wl,--as-needed -fno-sanitize=all)
add_dependencies(varnel_inspector varnel_engine_preload)
install(TARGETS varnel_engine_preload LIBRARY DESTINATION lib/varnel_inspector/preload)

# The library in two real programs, one named like the engine's own.
add_executable(engine_preload_check ${PROJECT_SOURCE_DIR}/inspector/tests/engine_preload_check.cpp)
add_executable(engine_preload_check_engine ${PROJECT_SOURCE_DIR}/inspector/tests/engine_preload_check.cpp)
set_target_properties(engine_preload_check_engine PROPERTIES OUTPUT_NAME WebKitPreloadCheckProcess)
foreach(check engine_preload_check engine_preload_check_engine)
  target_compile_options(${check} PRIVATE -fno-sanitize=all)
  target_link_options(${check} PRIVATE -fno-sanitize=all)
endforeach()
add_test(NAME engine_preload
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/engine_preload.test.mjs)
set_tests_properties(engine_preload PROPERTIES LABELS unit TIMEOUT 60
  ENVIRONMENT "ENGINE_PRELOAD_LIB=$<TARGET_FILE:varnel_engine_preload>;ENGINE_PRELOAD_CHECK_ENGINE=$<TARGET_FILE:engine_preload_check_engine>;ENGINE_PRELOAD_CHECK_PLAIN=$<TARGET_FILE:engine_preload_check>")

# GUI tests: the whole program under an X server of its own (Xvfb), against a
# real node inspector. Each test starts and stops its own server.
find_package(X11 REQUIRED)
add_executable(gui_wm_close ${PROJECT_SOURCE_DIR}/inspector/tests/gui_wm_close.cpp)
target_link_libraries(gui_wm_close PRIVATE X11::X11)

# For gui_failures: a getrandom that always fails, preloaded into the viewer.
add_library(gui_no_random MODULE ${PROJECT_SOURCE_DIR}/inspector/tests/gui_no_random.c)
target_compile_options(gui_no_random PRIVATE -fno-sanitize=all)
target_link_options(gui_no_random PRIVATE -fno-sanitize=all)

set(VARNEL_GUI_ARTIFACTS ${PROJECT_BINARY_DIR}/test-artifacts)
set(VARNEL_GUI_TEST_ENV
  "VARNEL_INSPECTOR_BIN=$<TARGET_FILE:varnel_inspector>"
  "GUI_WM_CLOSE_BIN=$<TARGET_FILE:gui_wm_close>"
  "GUI_NO_RANDOM_LIB=$<TARGET_FILE:gui_no_random>"
  "GUI_ARTIFACTS=${VARNEL_GUI_ARTIFACTS}"
  "VARNEL_FRONTEND_DIR=${varnel_frontend_dir}")
foreach(name connect behaviours failures scheme_load page_post_bodies page_console page_sources node_front_end caret_blink
    host_downloads host_reconnect host_source_maps host_load_bounds host_close host_trust zoom_title dark_mode
    long_string long_text_shapes console_flood heap_snapshot heap_snapshot_release console_bottom engine_mappings
    host_remote_target preserved_log link_environment clipboard scope_edit pause_caught panels_look panels_errors)
  add_test(NAME gui_${name}
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/gui_${name}.test.mjs)
  set_tests_properties(gui_${name} PROPERTIES LABELS gui TIMEOUT 120
    ENVIRONMENT "${VARNEL_GUI_TEST_ENV}")
endforeach()
# Paused in an express 5 route handler: express from npm, pinned in
# scripts/test-tools/ and installed by scripts/setup.sh into build/tools/.
find_path(VARNEL_EXPRESS_DIR package.json PATHS ${PROJECT_SOURCE_DIR}/build/tools/node_modules/express
  NO_DEFAULT_PATH DOC "express 5, the web framework of the Call Stack test")
add_test(NAME gui_express_async_stack
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/gui_express_async_stack.test.mjs)
set_tests_properties(gui_express_async_stack PROPERTIES LABELS gui TIMEOUT 120
  ENVIRONMENT "${VARNEL_GUI_TEST_ENV};EXPRESS_DIR=${VARNEL_EXPRESS_DIR}")
if(NOT VARNEL_EXPRESS_DIR)
  message(STATUS "express not found in build/tools: the express Call Stack test is disabled (scripts/setup.sh installs it)")
  set_tests_properties(gui_express_async_stack PROPERTIES DISABLED TRUE)
endif()
# The viewer installed under awkward folder names, each run in its own window.
add_test(NAME gui_install_folder
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/gui_install_folder.test.mjs)
set_tests_properties(gui_install_folder PROPERTIES LABELS gui TIMEOUT 180
  ENVIRONMENT "${VARNEL_GUI_TEST_ENV};VARNEL_BUILD_DIR=${CMAKE_BINARY_DIR};CMAKE_COMMAND=${CMAKE_COMMAND}")
# An http load is given a minute before it is refused.
set_tests_properties(gui_host_source_maps gui_host_load_bounds PROPERTIES TIMEOUT 240)
# Four windows, one after another.
set_tests_properties(gui_dark_mode PROPERTIES TIMEOUT 240)
# A minute for the flood to show, after the front-end's start.
set_tests_properties(gui_console_flood PROPERTIES TIMEOUT 240)
