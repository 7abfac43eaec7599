# Writes the third-party notices file installed beside the program.
#
#   cmake -DOUT=<file> -DTEMPLATE_DIR=<dir> -DFRONTEND_DIR=<dir> -P make_notices.cmake
#
# A folder that carries its own THIRD_PARTY_NOTICES.txt (the one built from
# the front-end's npm sources: made from what its bundles hold) has them
# repeated under a header; any other folder of the user's gets a header
# naming it, and the licence files at its top.
cmake_minimum_required(VERSION 3.25)

foreach(var OUT TEMPLATE_DIR FRONTEND_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_notices.cmake: ${var} is not set")
  endif()
endforeach()

file(GLOB_RECURSE frontend_files LIST_DIRECTORIES false "${FRONTEND_DIR}/*")
list(LENGTH frontend_files FRONTEND_FILE_COUNT)

set(texts "")
set(FRONTEND_DIR "${FRONTEND_DIR}")
if(EXISTS "${FRONTEND_DIR}/THIRD_PARTY_NOTICES.txt")
  # A folder that carries its own notices (the upstream build's, made from
  # what its bundles hold) says more than its top-level licence files.
  configure_file("${TEMPLATE_DIR}/third_party_notices_folder.txt.in" "${OUT}.tmp" @ONLY)
  set(names THIRD_PARTY_NOTICES.txt)
else()
  configure_file("${TEMPLATE_DIR}/third_party_notices_custom.txt.in" "${OUT}.tmp" @ONLY)
  file(GLOB names RELATIVE "${FRONTEND_DIR}" LIST_DIRECTORIES false
       "${FRONTEND_DIR}/LICENSE*" "${FRONTEND_DIR}/LICENCE*" "${FRONTEND_DIR}/COPYING*")
  list(SORT names)
endif()
foreach(name IN LISTS names)
  list(APPEND texts "${FRONTEND_DIR}/${name}" "${name}")
endforeach()

function(append_section title text)
  string(LENGTH "${title}" title_len)
  string(REPEAT "-" ${title_len} rule)
  file(APPEND "${OUT}.tmp" "\n\n${title}\n${rule}\n\n${text}")
endfunction()

while(texts)
  list(POP_FRONT texts path title)
  file(READ "${path}" text)
  append_section("${title}" "${text}")
endwhile()

file(RENAME "${OUT}.tmp" "${OUT}")
