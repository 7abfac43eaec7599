# The man page, the Debian package's notices and changelog, and the target
# `deb`: CPack packs what the install rules install (under /usr) into
# varnel-inspector_<version>_<arch>.deb in the build folder.
#
#   cmake --build build/default --target deb
#
# The version is the project's; the maintainer and the date come from the
# latest entry of doc/debian/changelog, which must be for this version.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)

set(VARNEL_DEB_NAME varnel-inspector)
set(varnel_debian_src ${PROJECT_SOURCE_DIR}/doc/debian)
set(varnel_doc_out ${CMAKE_BINARY_DIR}/doc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${varnel_debian_src}/changelog)

file(STRINGS ${varnel_debian_src}/changelog varnel_changelog_head LIMIT_COUNT 1)
if(NOT varnel_changelog_head MATCHES "^${VARNEL_DEB_NAME} \\(([^)]+)\\) ")
  message(FATAL_ERROR "doc/debian/changelog: the first line is not an entry for ${VARNEL_DEB_NAME}: ${varnel_changelog_head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "doc/debian/changelog: the latest entry is for ${CMAKE_MATCH_1}, the project is "
    "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION} at its top")
endif()
file(STRINGS ${varnel_debian_src}/changelog varnel_changelog_trailers REGEX "^ -- ")
list(GET varnel_changelog_trailers 0 varnel_changelog_trailer)
if(NOT varnel_changelog_trailer MATCHES "^ -- (.+ <[^>]+>)  [A-Z][a-z][a-z], ([0-9]+ [A-Z][a-z][a-z] [0-9]+) ")
  message(FATAL_ERROR "doc/debian/changelog: the latest entry's trailer names no maintainer and date: ${varnel_changelog_trailer}")
endif()
set(VARNEL_DEB_MAINTAINER "${CMAKE_MATCH_1}")
set(VARNEL_RELEASE_DATE "${CMAKE_MATCH_2}")

# --- Man page, copyright and changelog (installed by `cmake --install` too) --
configure_file(${PROJECT_SOURCE_DIR}/doc/varnel_inspector.1.in ${varnel_doc_out}/varnel_inspector.1 @ONLY)
# The copyright file describes a front-end folder that carries its own
# notices (the one built here), a paragraph for each library they name; any
# other folder of the user's has only the notices file.
set(varnel_frontend_described FALSE)
if(varnel_frontend_built OR EXISTS ${varnel_frontend_dir}/THIRD_PARTY_NOTICES.txt)
  set(varnel_frontend_described TRUE)
  find_program(NODE_EXECUTABLE node REQUIRED)
  add_custom_command(
    OUTPUT ${varnel_doc_out}/copyright
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tools/debian_copyright.mjs
      ${varnel_debian_src}/copyright_folder.in ${varnel_frontend_dir}/THIRD_PARTY_NOTICES.txt ${varnel_doc_out}/copyright
    DEPENDS ${varnel_debian_src}/copyright_folder.in ${PROJECT_SOURCE_DIR}/inspector/tools/debian_copyright.mjs
      ${varnel_frontend_table_cpp}
    COMMENT "Writing the Debian copyright file"
    VERBATIM)
  add_custom_target(varnel_copyright ALL DEPENDS ${varnel_doc_out}/copyright)
  add_test(NAME debian_copyright
    COMMAND ${NODE_EXECUTABLE} --test ${PROJECT_SOURCE_DIR}/inspector/tests/debian_copyright.test.mjs)
  set_tests_properties(debian_copyright PROPERTIES LABELS build TIMEOUT 60)
endif()
find_program(VARNEL_GZIP gzip REQUIRED)
# -n keeps names and times out of the archives, so that a rebuild is identical.
add_custom_command(
  OUTPUT ${varnel_doc_out}/varnel_inspector.1.gz ${varnel_doc_out}/changelog.gz
  COMMAND ${VARNEL_GZIP} -9nkf ${varnel_doc_out}/varnel_inspector.1
  COMMAND ${CMAKE_COMMAND} -E copy ${varnel_debian_src}/changelog ${varnel_doc_out}/changelog
  COMMAND ${VARNEL_GZIP} -9nf ${varnel_doc_out}/changelog
  DEPENDS ${varnel_doc_out}/varnel_inspector.1 ${varnel_debian_src}/changelog
  COMMENT "Compressing the man page and the changelog"
  VERBATIM)
add_custom_target(varnel_docs ALL DEPENDS ${varnel_doc_out}/varnel_inspector.1.gz ${varnel_doc_out}/changelog.gz)
install(FILES ${varnel_doc_out}/varnel_inspector.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${varnel_doc_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VARNEL_DEB_NAME})
if(varnel_frontend_described)
  install(FILES ${varnel_doc_out}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VARNEL_DEB_NAME})
endif()

# --- The package --------------------------------------------------------------
# Its copyright file describes the front-end, and a release carries no
# sanitizer; other builds get a `deb` target that says why it refuses.
if(NOT varnel_frontend_described OR VARNEL_SANITIZE OR NOT TARGET varnel_window_gtk)
  if(VARNEL_SANITIZE)
    set(why "this build is sanitized (VARNEL_SANITIZE)")
  elseif(NOT varnel_frontend_described)
    set(why "VARNEL_FRONTEND_DIR carries no THIRD_PARTY_NOTICES.txt to describe it")
  else()
    set(why "GTK 4 or WebKitGTK 6.0 was not found, so there is no window module")
  endif()
  add_custom_target(deb
    COMMAND ${CMAKE_COMMAND} -E echo "deb: no package from this build: ${why}"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VARNEL_DEB_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNEL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is what the binaries link: the window module brings GTK 4 and
# WebKitGTK 6.0, the executable only the C library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# CPack writes a postinst and a postrm that call ldconfig for any library
# under /usr/lib; the modules are loaded by path and need no such call.
# Naming scripts of our own stops CPack writing its ones, and these two do
# not exist on purpose (CPack prints "#missing file" and leaves them out),
# so the package has no maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/no-scripts/postinst ${CMAKE_BINARY_DIR}/no-scripts/postrm)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "native Chrome DevTools window for a V8 inspector")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "varnel_inspector asks a V8 inspector (node --inspect, deno run --inspect)
for its targets and opens a window showing the Chrome DevTools front-end
connected to the first one. The front-end is compiled into the program:
nothing is fetched at run time.
.
The window is a GTK 4 and WebKitGTK 6.0 module, loaded only when a window
opens, and needs a display. Without them, --print-url still prints the
front-end's address for use in another browser.")
# The notices file sits beside the program in other installs; a Debian
# package keeps it with the copyright file.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_notices.cmake)
set(CPACK_VARNEL_DOC_DIR usr/share/doc/${VARNEL_DEB_NAME})
include(CPack)

add_custom_target(deb
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing varnel-inspector_${PROJECT_VERSION} for Debian"
  VERBATIM)
add_dependencies(deb varnel_inspector varnel_window_gtk varnel_web_process_messages varnel_engine_preload
  varnel_notices varnel_docs varnel_copyright)

# The package built, checked, unpacked and run against a real node inspector,
# with a window under Xvfb (never installed on this machine).
add_test(NAME deb_package
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/inspector/tests/deb_package.test.mjs)
set_tests_properties(deb_package PROPERTIES LABELS "package;gui" TIMEOUT 300
  ENVIRONMENT "${VARNEL_GUI_TEST_ENV};VARNEL_BUILD_DIR=${CMAKE_BINARY_DIR};VARNEL_VERSION=${PROJECT_VERSION};VARNEL_FRONTEND_DIR=${varnel_frontend_dir}")
