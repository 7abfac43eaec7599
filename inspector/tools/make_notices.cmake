# Writes the third-party notices file installed beside the program.
#
#   cmake -DOUT=<file> -DTEMPLATE_DIR=<dir> -DFRONTEND_DIR=<dir>
#         [-DPIN_FILE=<pin> -DLICENSES_DIR=<dir>] -P make_notices.cmake
#
# With PIN_FILE, the front-end is the pinned npm package: the header names it
# and the licence files that fetch_frontend.cmake took from its tarball follow
# (LICENSES_DIR, listed in LICENSES_DIR.txt). Without it, the front-end came
# from a folder of the user's; the header names the folder and any licence
# files at its top follow.
cmake_minimum_required(VERSION 3.25)

foreach(var OUT TEMPLATE_DIR FRONTEND_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_notices.cmake: ${var} is not set")
  endif()
endforeach()

file(GLOB_RECURSE frontend_files LIST_DIRECTORIES false "${FRONTEND_DIR}/*")
list(LENGTH frontend_files FRONTEND_FILE_COUNT)

set(texts "")
if(PIN_FILE)
  include("${CMAKE_CURRENT_LIST_DIR}/frontend_pin.cmake")
  varnel_read_frontend_pin("${PIN_FILE}")
  set(FRONTEND_LICENSE "not stated in package.json")
  if(EXISTS "${LICENSES_DIR}/package.json")
    file(READ "${LICENSES_DIR}/package.json" manifest)
    string(JSON value ERROR_VARIABLE json_error GET "${manifest}" license)
    if(NOT json_error AND value)
      set(FRONTEND_LICENSE "${value}")
    endif()
  endif()
  configure_file("${TEMPLATE_DIR}/third_party_notices.txt.in" "${OUT}.tmp" @ONLY)
  file(STRINGS "${LICENSES_DIR}.txt" names)
  foreach(name IN LISTS names)
    list(APPEND texts "${LICENSES_DIR}/${name}" "${FRONTEND_PACKAGE}@${FRONTEND_VERSION}: ${name}")
  endforeach()
else()
  set(FRONTEND_DIR "${FRONTEND_DIR}")
  configure_file("${TEMPLATE_DIR}/third_party_notices_custom.txt.in" "${OUT}.tmp" @ONLY)
  file(GLOB names RELATIVE "${FRONTEND_DIR}" LIST_DIRECTORIES false
       "${FRONTEND_DIR}/LICENSE*" "${FRONTEND_DIR}/LICENCE*" "${FRONTEND_DIR}/COPYING*")
  list(SORT names)
  foreach(name IN LISTS names)
    list(APPEND texts "${FRONTEND_DIR}/${name}" "${name}")
  endforeach()
endif()

while(texts)
  list(POP_FRONT texts path title)
  file(READ "${path}" text)
  string(LENGTH "${title}" title_len)
  string(REPEAT "-" ${title_len} rule)
  file(APPEND "${OUT}.tmp" "\n\n${title}\n${rule}\n\n${text}")
endwhile()
file(RENAME "${OUT}.tmp" "${OUT}")
