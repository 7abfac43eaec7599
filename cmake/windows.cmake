# The Windows build, cross-compiled with mingw-w64 (cmake/mingw-w64-x86_64.cmake
# includes this file right after project()). It sets up what the shared
# build files expect to find, then adds the Windows-only targets and tests
# once the whole project is read.
#
# - The exe is linked statically: it imports only system DLLs.
# - GoogleTest is built from Debian's googletest sources for Windows.
# - The table generator is built for this machine (it runs during the build)
#   and writes the Windows object format.
# - Test programs run under Wine (inspector/tests/win/wine_run.sh) with the
#   prefix build/<preset>/wine, each test binary once: Wine's start-up would
#   dominate one process per test case, so gtest_discover_tests is replaced
#   by cmake/win32-modules/GoogleTest.cmake. All of them run inside one Wine
#   session per suite (inspector/tests/win/wine_session.sh).
if(NOT WIN32)
  return()
endif()

set(VARNEL_WIN32_DIR ${PROJECT_SOURCE_DIR}/inspector/tests/win)
set(VARNEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNEL_WIN32_DIR}/wine_run.sh ${VARNEL_WINEPREFIX})
# The CTest fixture that runs them all in one Wine session (cmake/windows_targets.cmake).
set(VARNEL_WINE_FIXTURE win_wine_session)
list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/win32-modules)

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
add_link_options(-static)

# --- GoogleTest from source; find_package(GTest) then finds these targets ----
include(FetchContent)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
FetchContent_Declare(GTest SOURCE_DIR /usr/src/googletest OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(GTest)

# --- The table generator, built for this machine ---------------------------
find_program(VARNEL_HOST_CXX NAMES g++ c++ REQUIRED)
set(VARNEL_HOST_EMBED_FRONTEND ${CMAKE_BINARY_DIR}/host/embed_frontend)
add_custom_command(
  OUTPUT ${VARNEL_HOST_EMBED_FRONTEND}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${VARNEL_HOST_CXX} -std=c++20 -O2 -Wall -Wextra
    -o ${VARNEL_HOST_EMBED_FRONTEND} ${PROJECT_SOURCE_DIR}/inspector/tools/embed_frontend.cpp
  DEPENDS ${PROJECT_SOURCE_DIR}/inspector/tools/embed_frontend.cpp
  COMMENT "Building the table generator for the build machine"
  VERBATIM)
set(VARNEL_EMBED_FRONTEND_FORMAT --coff)

# The Windows-only targets need the shared ones (varnel_core, the table).
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include ${PROJECT_SOURCE_DIR}/cmake/windows_targets.cmake)
