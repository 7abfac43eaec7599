# The DevTools front-end compiled into the program, its scheme handler, their
# tests and benchmark, and the third-party notices file.
#
# By default the front-end is Chromium's own, built from its pinned npm
# sources by cmake/upstream_frontend.cmake into <build>/upstream_frontend/
# front_end. VARNEL_FRONTEND_DIR points the build at another front-end folder
# instead; nothing is built then.
include(GNUInstallDirs)

set(VARNEL_FRONTEND_DIR "" CACHE PATH
  "Front-end folder compiled into the program (default: Chromium's, built from its npm sources in this build folder)")
# A build folder configured while the default was an npm package installed
# into inspector/frontend/ still names that folder: it gets the new default.
if(VARNEL_FRONTEND_DIR STREQUAL "${PROJECT_SOURCE_DIR}/inspector/frontend")
  set_property(CACHE VARNEL_FRONTEND_DIR PROPERTY VALUE "")
endif()
if(VARNEL_FRONTEND_DIR STREQUAL "")
  if(NOT TARGET varnel_upstream_frontend)
    message(FATAL_ERROR "The DevTools front-end is built from its npm sources, which needs node and npm "
      "(scripts/setup.sh installs them); or set VARNEL_FRONTEND_DIR to a front-end folder")
  endif()
  set(varnel_frontend_built TRUE)
  set(varnel_frontend_dir ${VARNEL_UPSTREAM_FRONTEND_DIR})
  message(STATUS "Front-end: built from its npm sources into ${varnel_frontend_dir}")
else()
  set(varnel_frontend_built FALSE)
  get_filename_component(varnel_frontend_dir "${VARNEL_FRONTEND_DIR}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  if(NOT IS_DIRECTORY "${varnel_frontend_dir}")
    message(FATAL_ERROR "VARNEL_FRONTEND_DIR: ${varnel_frontend_dir} is not a directory")
  endif()
  message(STATUS "Front-end: ${varnel_frontend_dir} (VARNEL_FRONTEND_DIR)")
endif()

set(varnel_frontend_gen ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${varnel_frontend_gen})

# --- The table: a host tool writes .incbin assembly and the entry array -----
# A cross build brings the generator built for this machine instead, and the
# object format to write (cmake/windows.cmake).
if(VARNEL_HOST_EMBED_FRONTEND)
  set(varnel_embed_command ${VARNEL_HOST_EMBED_FRONTEND} ${VARNEL_EMBED_FRONTEND_FORMAT})
  set(varnel_embed_depends ${VARNEL_HOST_EMBED_FRONTEND})
else()
  add_executable(varnel_embed_frontend ${PROJECT_SOURCE_DIR}/inspector/tools/embed_frontend.cpp)
  target_compile_options(varnel_embed_frontend PRIVATE -Wall -Wextra -Wpedantic)
  set(varnel_embed_command varnel_embed_frontend)
  set(varnel_embed_depends varnel_embed_frontend)
endif()

set(varnel_frontend_table_cpp ${varnel_frontend_gen}/frontend_table.cpp)
set(varnel_frontend_table_asm ${varnel_frontend_gen}/frontend_data.s)
# The built folder is made again whenever its sources change; its stamp
# tells the table so (the depfile names the files found the last time).
set(varnel_frontend_built_stamp "")
if(varnel_frontend_built)
  set(varnel_frontend_built_stamp ${VARNEL_UPSTREAM_FRONTEND_STAMP})
endif()
add_custom_command(
  OUTPUT ${varnel_frontend_table_cpp} ${varnel_frontend_table_asm}
  COMMAND ${varnel_embed_command} ${varnel_frontend_dir}
    ${varnel_frontend_table_cpp} ${varnel_frontend_table_asm}
    ${varnel_frontend_gen}/frontend_table.d
  DEPENDS ${varnel_embed_depends} ${varnel_frontend_built_stamp}
  DEPFILE ${varnel_frontend_gen}/frontend_table.d
  COMMENT "Compiling the front-end folder into the asset table"
  VERBATIM)

# An object library, linked straight into each program that serves the front-end:
# its objects are then part of the link whether or not anything refers to them
# yet (members of a static library would be dropped).
add_library(varnel_frontend_table OBJECT ${varnel_frontend_table_cpp} ${varnel_frontend_table_asm})
target_include_directories(varnel_frontend_table PRIVATE ${PROJECT_SOURCE_DIR}/inspector/src)
if(varnel_frontend_built)
  add_dependencies(varnel_frontend_table varnel_upstream_frontend)
  if(TARGET varnel_upstream_frontend_jsc)
    add_dependencies(varnel_frontend_table varnel_upstream_frontend_jsc)
  endif()
endif()

target_sources(varnel_core PRIVATE ${PROJECT_SOURCE_DIR}/inspector/src/assets.cpp)
target_link_libraries(varnel_inspector PRIVATE varnel_frontend_table)

# --- Tests -------------------------------------------------------------------
target_link_libraries(varnel_tests PRIVATE varnel_frontend_table)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/inspector/src/assets_test.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS
    "VARNEL_TEST_FRONTEND_DIR=\"${varnel_frontend_dir}\""
    "VARNEL_TEST_FRONTEND_BUILT=$<BOOL:${varnel_frontend_built}>")

# --- Benchmark (optional, never run by the tests) -----------------------------
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(varnel_assets_bench EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/assets_bench.cpp)
  target_link_libraries(varnel_assets_bench PRIVATE varnel_core varnel_frontend_table benchmark::benchmark)
endif()

# --- Third-party notices, installed beside the program ----------------------
set(varnel_notices ${CMAKE_BINARY_DIR}/THIRD_PARTY_NOTICES.txt)
add_custom_command(
  OUTPUT ${varnel_notices}
  COMMAND ${CMAKE_COMMAND}
    -DOUT=${varnel_notices}
    -DTEMPLATE_DIR=${PROJECT_SOURCE_DIR}/inspector/tools
    -DFRONTEND_DIR=${varnel_frontend_dir}
    -P ${PROJECT_SOURCE_DIR}/inspector/tools/make_notices.cmake
  DEPENDS ${varnel_frontend_table_cpp}
    ${PROJECT_SOURCE_DIR}/inspector/tools/make_notices.cmake
    ${PROJECT_SOURCE_DIR}/inspector/tools/third_party_notices_custom.txt.in
    ${PROJECT_SOURCE_DIR}/inspector/tools/third_party_notices_folder.txt.in
  COMMENT "Writing the third-party notices"
  VERBATIM)
add_custom_target(varnel_notices ALL DEPENDS ${varnel_notices})
install(FILES ${varnel_notices} DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- The generator on awkward file names ---------------------------------------
# A second table, built from a small folder made here, whose names need
# escaping in C++, assembly and the depfile, and sort differently when bytes
# are compared signed. Its own test binary checks it against the folder.
set(varnel_embed_fixture ${CMAKE_BINARY_DIR}/embed_fixture)
file(REMOVE_RECURSE ${varnel_embed_fixture})
string(ASCII 1 127 200 255 varnel_high_bytes)
foreach(entry
    "js_app.html|<!doctype html><script type=module src=./a.js></script>"
    "a.js|export {};\n"
    "a-b.js|// dash\n"
    "a.b/c.js|// dot directory\n"
    "a/b.js|// slash\n"
    "Z.js|// capital\n"
    "_.js|// underscore\n"
    "with space.js|// space\n"
    "quote\"d.js|// quote\n"
    "q?uestion.js|// question mark, no trigraph\n"
    "hash#and$dollar.md|# hash and dollar\n"
    "%41 percent.txt|%41\n"
    "été/ünïcode.svg|<svg/>\n"
    "é1.js|// octal escape followed by a digit\n"
    "nested/deep/er/bytes.bin|${varnel_high_bytes}"
    "empty.txt|")
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} name)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${entry}" ${bar} -1 content)
  file(WRITE "${varnel_embed_fixture}/${name}" "${content}")
endforeach()

set(varnel_embed_gen ${CMAKE_BINARY_DIR}/generated/embed_fixture)
file(MAKE_DIRECTORY ${varnel_embed_gen})
add_custom_command(
  OUTPUT ${varnel_embed_gen}/table.cpp ${varnel_embed_gen}/data.s
  COMMAND ${varnel_embed_command} ${varnel_embed_fixture}
    ${varnel_embed_gen}/table.cpp ${varnel_embed_gen}/data.s ${varnel_embed_gen}/table.d
  DEPENDS ${varnel_embed_depends}
  DEPFILE ${varnel_embed_gen}/table.d
  COMMENT "Compiling the generator's test folder into a table"
  VERBATIM)
add_executable(varnel_embed_tests
  ${PROJECT_SOURCE_DIR}/inspector/tools/embed_frontend_test.cpp
  ${varnel_embed_gen}/table.cpp ${varnel_embed_gen}/data.s)
target_link_libraries(varnel_embed_tests PRIVATE varnel_core GTest::gtest GTest::gtest_main)
target_compile_definitions(varnel_embed_tests PRIVATE
  "VARNEL_TEST_FIXTURE_DIR=\"${varnel_embed_fixture}\"")
gtest_discover_tests(varnel_embed_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)

# Names the table could never serve are refused with a message.
set(varnel_embed_bad ${CMAKE_BINARY_DIR}/embed_fixture_bad)
file(REMOVE_RECURSE ${varnel_embed_bad})
file(WRITE "${varnel_embed_bad}/js_app.html" "x")
file(WRITE "${varnel_embed_bad}/a\\b.js" "x")
add_test(NAME embed_frontend_refuses_backslash
  COMMAND ${varnel_embed_command} ${varnel_embed_bad}
    ${CMAKE_BINARY_DIR}/embed_bad.cpp ${CMAKE_BINARY_DIR}/embed_bad.s ${CMAKE_BINARY_DIR}/embed_bad.d)
set_tests_properties(embed_frontend_refuses_backslash PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "embed_frontend: a file name in the front-end directory contains a backslash: a\\\\b\\.js")
add_test(NAME embed_frontend_refuses_folder_without_js_app
  COMMAND ${varnel_embed_command} ${varnel_embed_fixture}/nested
    ${CMAKE_BINARY_DIR}/embed_bad.cpp ${CMAKE_BINARY_DIR}/embed_bad.s ${CMAKE_BINARY_DIR}/embed_bad.d)
set_tests_properties(embed_frontend_refuses_folder_without_js_app PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "has no js_app.html at its root")
