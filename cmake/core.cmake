# Everything but main goes into varnel_core, so the tests link what ships.
set(VARNEL_SRC ${PROJECT_SOURCE_DIR}/inspector/src)

# The platform-neutral units and this platform's counterparts (the fuzz
# targets build the same list with their own instrumentation).
set(VARNEL_CORE_SOURCES
  ${VARNEL_SRC}/chained_error.cpp
  ${VARNEL_SRC}/json.cpp
  ${VARNEL_SRC}/utf8.cpp
  ${VARNEL_SRC}/address.cpp
  ${VARNEL_SRC}/net_address.cpp
  ${VARNEL_SRC}/discovery.cpp
  ${VARNEL_SRC}/host_rules.cpp
  ${VARNEL_SRC}/load_queue.cpp
  ${VARNEL_SRC}/caret_pacing.cpp
  ${VARNEL_SRC}/color_scheme.cpp
  ${VARNEL_SRC}/run.cpp
  ${VARNEL_SRC}/window.cpp
)
if(WIN32)
  # Winsock, the Win32 console and window, the WebView2 host and its loader,
  # all linked into the exe.
  set(VARNEL_PLATFORM_SOURCES
    ${VARNEL_SRC}/net_win32.cpp
    ${VARNEL_SRC}/os_win32.cpp
    ${VARNEL_SRC}/window_win32.cpp
    ${VARNEL_SRC}/webview2_loader_win32.cpp
  )
  set(VARNEL_MAIN_SOURCE ${VARNEL_SRC}/main_win32.cpp)
else()
  set(VARNEL_PLATFORM_SOURCES
    ${VARNEL_SRC}/net_posix.cpp
    ${VARNEL_SRC}/os_posix.cpp
    ${VARNEL_SRC}/window_loader_posix.cpp
    ${VARNEL_SRC}/window_host_posix.cpp
    ${VARNEL_SRC}/engine_environment.cpp
  )
  set(VARNEL_MAIN_SOURCE ${VARNEL_SRC}/main.cpp)
endif()
list(APPEND VARNEL_CORE_SOURCES ${VARNEL_PLATFORM_SOURCES})

# Every unit test, in one list: the portable ones run on every platform,
# the platform's own ones beside them.
set(VARNEL_UNIT_TEST_SOURCES
  ${VARNEL_SRC}/chained_error_test.cpp
  ${VARNEL_SRC}/json_test.cpp
  ${VARNEL_SRC}/address_test.cpp
  ${VARNEL_SRC}/net_address_test.cpp
  ${VARNEL_SRC}/run_test.cpp
  ${VARNEL_SRC}/discovery_test.cpp
  ${VARNEL_SRC}/host_rules_test.cpp
  ${VARNEL_SRC}/load_queue_test.cpp
  ${VARNEL_SRC}/caret_pacing_test.cpp
  ${VARNEL_SRC}/color_scheme_test.cpp
  ${VARNEL_SRC}/window_test.cpp
  ${VARNEL_SRC}/assets_test.cpp
  ${VARNEL_SRC}/utf8_test.cpp
)
if(WIN32)
  set(VARNEL_PLATFORM_TEST_SOURCES
    ${VARNEL_SRC}/os_win32_test.cpp
    ${VARNEL_SRC}/net_win32_test.cpp
    ${VARNEL_SRC}/window_win32_test.cpp
  )
else()
  set(VARNEL_PLATFORM_TEST_SOURCES
    # discovery's descriptors, threads and children before and after many attempts
    ${VARNEL_SRC}/discovery_fd_test.cpp
    ${VARNEL_SRC}/net_posix_test.cpp
    ${VARNEL_SRC}/engine_preload_test.cpp
    ${VARNEL_SRC}/engine_environment_test.cpp
  )
endif()
add_library(varnel_core STATIC ${VARNEL_CORE_SOURCES})
target_include_directories(varnel_core PUBLIC ${VARNEL_SRC})
target_compile_options(varnel_core PRIVATE -Wall -Wextra -Wpedantic)
target_link_libraries(varnel_core PUBLIC ${CMAKE_DL_LIBS})  # the window module is loaded on demand

add_executable(varnel_inspector ${VARNEL_MAIN_SOURCE})
target_link_libraries(varnel_inspector PRIVATE varnel_core)
if(NOT VARNEL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Loading the shared C++ runtime is a third of a --print-url run. The GUI
  # module speaks to the program through plain C only, so it may keep its own.
  target_link_options(varnel_inspector PRIVATE -static-libstdc++ -static-libgcc)
endif()

add_executable(varnel_tests ${VARNEL_UNIT_TEST_SOURCES} ${VARNEL_PLATFORM_TEST_SOURCES})
target_link_libraries(varnel_tests PRIVATE varnel_core GTest::gtest GTest::gtest_main)
include(GoogleTest)
gtest_discover_tests(varnel_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)

find_program(NODE_EXECUTABLE node REQUIRED)
# A cross build runs its exe under an emulator with tests of its own.
if(NOT CMAKE_CROSSCOMPILING)
# The real binary against a real node inspector and misbehaving servers.
add_test(NAME discovery_e2e
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/discovery_e2e.test.mjs)
set_tests_properties(discovery_e2e PROPERTIES LABELS e2e TIMEOUT 300
  ENVIRONMENT "VARNEL_INSPECTOR_BIN=$<TARGET_FILE:varnel_inspector>")

# Fault tests: the real binary against misbehaving servers.
add_test(NAME fault_matrix
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/fault_matrix.test.mjs)
set_tests_properties(fault_matrix PROPERTIES LABELS e2e TIMEOUT 300
  ENVIRONMENT "VARNEL_INSPECTOR_BIN=$<TARGET_FILE:varnel_inspector>;VARNEL_SANITIZED=$<BOOL:${VARNEL_SANITIZE}>")
endif()

include(GNUInstallDirs)
install(TARGETS varnel_inspector RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
