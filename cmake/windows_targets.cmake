# Windows-only targets and tests, read at the end of the project (see
# cmake/windows.cmake), when varnel_core, the exe and the table exist.
target_link_libraries(varnel_core PUBLIC
  ws2_32 user32 gdi32 ole32 shell32 shlwapi comctl32 dwmapi advapi32 winhttp uuid)

# The Win32 back-end's units beyond the two that cmake/core.cmake lists
# (window_win32.cpp: the window and loop; webview2_loader_win32.cpp), and
# their tests, added here so that the shared list stays as it is.
target_sources(varnel_core PRIVATE
  ${VARNEL_SRC}/window_rules_win32.cpp       # the rules that need no window (window_win32.h)
  ${VARNEL_SRC}/webview2_host_win32.cpp      # the web view, attached in named steps
  ${VARNEL_SRC}/webview2_services_win32.cpp  # the host's channel and services
  ${VARNEL_SRC}/webview2_workers_win32.cpp   # work off the UI thread, and its way back
  ${VARNEL_SRC}/webview2_loads_win32.cpp     # loads for the front-end (their I/O; load_queue.cpp decides)
  ${VARNEL_SRC}/webview2_options_win32.cpp)  # the environment options object
target_sources(varnel_tests PRIVATE
  ${VARNEL_SRC}/webview2_loader_win32_test.cpp)

# The page scripts (page_scripts/*.js) the web view injects, a table of
# their own made by the same generator as the front-end's.
set(varnel_win_page_scripts ${CMAKE_BINARY_DIR}/generated/page_scripts)
file(MAKE_DIRECTORY ${varnel_win_page_scripts})
add_custom_command(
  OUTPUT ${varnel_win_page_scripts}/table.cpp ${varnel_win_page_scripts}/data.s
  COMMAND ${VARNEL_HOST_EMBED_FRONTEND} ${VARNEL_EMBED_FRONTEND_FORMAT} --table page_scripts
    ${VARNEL_SRC}/page_scripts ${varnel_win_page_scripts}/table.cpp ${varnel_win_page_scripts}/data.s
    ${varnel_win_page_scripts}/table.d
  DEPENDS ${VARNEL_HOST_EMBED_FRONTEND}
  DEPFILE ${varnel_win_page_scripts}/table.d
  COMMENT "Compiling the page scripts into the program"
  VERBATIM)
target_sources(varnel_core PRIVATE ${varnel_win_page_scripts}/table.cpp ${varnel_win_page_scripts}/data.s)

# --- The fake WebView2 runtime: <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll ---
set(VARNEL_FAKE_RUNTIME ${CMAKE_BINARY_DIR}/fake_webview2_runtime)
add_library(varnel_fake_webview2 SHARED ${VARNEL_WIN32_DIR}/fake_webview2.cpp)
set_target_properties(varnel_fake_webview2 PROPERTIES
  PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView
  RUNTIME_OUTPUT_DIRECTORY ${VARNEL_FAKE_RUNTIME}/EBWebView/x64)
target_link_libraries(varnel_fake_webview2 PRIVATE ole32)

# --- Helpers for this machine: closing an X window as a window manager does ----
set(VARNEL_X_CLOSE ${CMAKE_BINARY_DIR}/host/x_close)
add_custom_command(
  OUTPUT ${VARNEL_X_CLOSE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${VARNEL_HOST_CXX} -O2 -o ${VARNEL_X_CLOSE} ${PROJECT_SOURCE_DIR}/inspector/tests/gui_wm_close.cpp -lX11
  DEPENDS ${PROJECT_SOURCE_DIR}/inspector/tests/gui_wm_close.cpp
  COMMENT "Building the X close helper for the build machine"
  VERBATIM)
add_custom_target(varnel_win_host_tools ALL DEPENDS ${VARNEL_X_CLOSE})

# --- One Wine session for the suite ---------------------------------------------------
# Every test that runs a program under Wine runs it inside one session,
# started before them and stopped after them (inspector/tests/win/wine_session.sh):
# Wine's helper processes then write to the session's log, never into the
# output a test compares. The keeper is the session's first program.
add_executable(varnel_wine_session_keeper ${VARNEL_WIN32_DIR}/wine_session_keeper.cpp)
set(VARNEL_WINE_SESSION ${CMAKE_BINARY_DIR}/wine_session)
add_test(NAME win_wine_session_start
  COMMAND ${VARNEL_WIN32_DIR}/wine_session.sh start ${VARNEL_WINE_SESSION} ${VARNEL_WINEPREFIX}
    $<TARGET_FILE:varnel_wine_session_keeper>)
set_tests_properties(win_wine_session_start PROPERTIES
  FIXTURES_SETUP ${VARNEL_WINE_FIXTURE} LABELS windows TIMEOUT 180)
add_test(NAME win_wine_session_stop
  COMMAND ${VARNEL_WIN32_DIR}/wine_session.sh stop ${VARNEL_WINE_SESSION} ${VARNEL_WINEPREFIX})
set_tests_properties(win_wine_session_stop PROPERTIES
  FIXTURES_CLEANUP ${VARNEL_WINE_FIXTURE} LABELS windows TIMEOUT 60)

# --- The exe under Wine against real inspectors, X and the fake runtime ---------
set(varnel_win_env
  "VARNEL_INSPECTOR_EXE=$<TARGET_FILE:varnel_inspector>"
  "VARNEL_WINE_RUN=${VARNEL_WIN32_DIR}/wine_run.sh"
  "VARNEL_WINEPREFIX=${VARNEL_WINEPREFIX}"
  "VARNEL_WINE_SESSION=${VARNEL_WINE_SESSION}"
  "VARNEL_FAKE_RUNTIME=${VARNEL_FAKE_RUNTIME}"
  "VARNEL_X_CLOSE=${VARNEL_X_CLOSE}"
  "VARNEL_FRONTEND_DIR=${varnel_frontend_dir}"
  "VARNEL_WORK_DIR=${CMAKE_BINARY_DIR}/win_test_work")
add_test(NAME win_discovery_e2e
  COMMAND ${NODE_EXECUTABLE} ${VARNEL_WIN32_DIR}/win_discovery.test.mjs)
set_tests_properties(win_discovery_e2e PROPERTIES LABELS "e2e;windows" TIMEOUT 300
  ENVIRONMENT "${varnel_win_env}" FIXTURES_REQUIRED ${VARNEL_WINE_FIXTURE})
add_test(NAME win_window_webview
  COMMAND ${NODE_EXECUTABLE} ${VARNEL_WIN32_DIR}/win_window.test.mjs)
set_tests_properties(win_window_webview PROPERTIES LABELS "gui;windows" TIMEOUT 300
  ENVIRONMENT "${varnel_win_env}" FIXTURES_REQUIRED ${VARNEL_WINE_FIXTURE})

# The exe needs nothing beside it but Windows itself.
find_program(VARNEL_OBJDUMP NAMES ${VARNEL_MINGW_TRIPLE}-objdump x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME win_exe_imports_system_dlls_only
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${VARNEL_OBJDUMP} -DEXE=$<TARGET_FILE:varnel_inspector>
    -P ${VARNEL_WIN32_DIR}/check_imports.cmake)
set_tests_properties(win_exe_imports_system_dlls_only PROPERTIES LABELS "unit;windows")

# --- The zip to copy to a Windows machine ------------------------------------------
# Beside the front-end's notices, those of the mingw-w64 runtime linked into
# the exe (its C runtime start-up and winpthreads).
set(VARNEL_ZIP ${CMAKE_BINARY_DIR}/varnel_inspector-${PROJECT_VERSION}-windows-x64.zip)
set(VARNEL_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright)
add_custom_command(
  OUTPUT ${VARNEL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf zip
  COMMAND ${CMAKE_COMMAND} -E make_directory zip/varnel_inspector
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:varnel_inspector> ${varnel_notices} zip/varnel_inspector/
  COMMAND ${CMAKE_COMMAND} -E copy ${VARNEL_MINGW_COPYRIGHT} zip/varnel_inspector/MINGW-W64_RUNTIME_NOTICES.txt
  COMMAND ${CMAKE_COMMAND} -E chdir zip ${CMAKE_COMMAND} -E tar cf ${VARNEL_ZIP} --format=zip varnel_inspector
  DEPENDS varnel_inspector ${varnel_notices} ${VARNEL_MINGW_COPYRIGHT}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing varnel_inspector.exe and its notices into ${VARNEL_ZIP}"
  VERBATIM)
add_custom_target(varnel_zip DEPENDS ${VARNEL_ZIP})

# The exe carries no symbol table: it is what users copy, and a third of what
# the program adds to the front-end's bytes.
target_link_options(varnel_inspector PRIVATE -s)
