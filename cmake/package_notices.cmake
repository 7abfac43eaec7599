# Run by CPack on its staging folder before it packs (CPACK_PRE_BUILD_SCRIPTS):
# the third-party notices, which other installs put beside the program, move
# to the package's documentation folder, where Debian keeps notices; /usr/bin
# holds programs only.
set(from ${CPACK_TEMPORARY_DIRECTORY}/usr/bin/THIRD_PARTY_NOTICES.txt)
if(NOT EXISTS ${from})
  message(FATAL_ERROR "package_notices: the install left no ${from}")
endif()
file(RENAME ${from} ${CPACK_TEMPORARY_DIRECTORY}/${CPACK_VARNEL_DOC_DIR}/THIRD_PARTY_NOTICES.txt)
