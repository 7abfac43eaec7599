# Writes the third-party notices file installed beside the program.
#
#   cmake -DOUT=<file> -DTEMPLATE_DIR=<dir> -DFRONTEND_DIR=<dir>
#         [-DPIN_FILE=<pin> -DLICENSES_DIR=<dir> [-DCOMMON_LICENSES=<dir>]]
#         -P make_notices.cmake
#
# With PIN_FILE, the front-end is the pinned npm package: the header names it
# and the licence files that fetch_frontend.cmake took from its tarball follow
# (LICENSES_DIR, listed in LICENSES_DIR.txt), then the libraries bundled under
# its third_party/ folder as TEMPLATE_DIR/third_party_libraries.txt describes
# them, with their licence texts (Apache-2.0's from COMMON_LICENSES, Debian's
# /usr/share/common-licenses by default). A folder there that the list does
# not describe stops the step. Without PIN_FILE, the front-end came from a
# folder of the user's; the header names the folder and any licence files at
# its top follow, or the folder's own THIRD_PARTY_NOTICES.txt when it has one.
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
endif()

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

# --- The libraries bundled under third_party/ ----------------------------------
if(PIN_FILE)
  set(list_file "${TEMPLATE_DIR}/third_party_libraries.txt")
  file(STRINGS "${list_file}" lines REGEX "^[^#]")
  set(described "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^|]+)\\|([^|]+)\\|(.+)$")
      message(FATAL_ERROR "${list_file}: not 'folder|licence|holders': ${line}")
    endif()
    list(APPEND described "${CMAKE_MATCH_1}")
    set(licence_of_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    set(holders_of_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}")
  endforeach()
  file(GLOB bundled RELATIVE "${FRONTEND_DIR}/third_party" LIST_DIRECTORIES true "${FRONTEND_DIR}/third_party/*")
  list(SORT bundled)
  set(table "")
  set(licences "")
  foreach(name IN LISTS bundled)
    if(NOT IS_DIRECTORY "${FRONTEND_DIR}/third_party/${name}")
      continue()
    endif()
    if(NOT name IN_LIST described)
      message(FATAL_ERROR "the front-end bundles third_party/${name}, which ${list_file} does not describe; "
        "add its licence and copyright holders there")
    endif()
    set(licence "${licence_of_${name}}")
    string(APPEND table "  third_party/${name}/\n      ${licence}, copyright ${holders_of_${name}}\n")
    list(APPEND licences "${licence}")
    list(APPEND holders_by_${licence} "${holders_of_${name}} (${name})")
  endforeach()
  string(CONCAT intro
    "The front-end's third_party/ folder holds other projects' code, bundled by\n"
    "the DevTools front-end's own build. The package carries no licence files\n"
    "for them; their licences and copyright holders are:\n\n")
  append_section("Libraries bundled by the front-end" "${intro}${table}")
  list(REMOVE_DUPLICATES licences)
  list(SORT licences)
  if(NOT COMMON_LICENSES)
    set(COMMON_LICENSES /usr/share/common-licenses)
  endif()
  foreach(licence IN LISTS licences)
    set(notice "")
    foreach(holders IN LISTS holders_by_${licence})
      string(APPEND notice "Copyright (c) ${holders}\n")
    endforeach()
    if(EXISTS "${TEMPLATE_DIR}/licence_${licence}.txt")
      file(READ "${TEMPLATE_DIR}/licence_${licence}.txt" text)
    elseif(EXISTS "${COMMON_LICENSES}/${licence}")
      file(READ "${COMMON_LICENSES}/${licence}" text)
    else()
      message(FATAL_ERROR "no text of the ${licence} licence: neither ${TEMPLATE_DIR}/licence_${licence}.txt "
        "nor ${COMMON_LICENSES}/${licence}")
    endif()
    append_section("${licence}, for the libraries above under it" "${notice}\n${text}")
  endforeach()
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
