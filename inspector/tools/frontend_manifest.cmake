# The front-end folder's manifest: one line per file, "<SHA-512>  <path>"
# (the layout sha512sum -c reads), after a first line naming the pinned
# package's integrity value. It is written when the build installs the
# folder from the checked package, and the folder is checked against it
# whenever the table is made from it, so an edited, added or removed file
# stops the build instead of being compiled in silently.
#
# As a script:
#   cmake -DDIR=<folder> -DMANIFEST=<file> -DINTEGRITY=<value> -P frontend_manifest.cmake
# checks DIR against MANIFEST and fails with the first difference.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Writes the manifest of `dir` to `manifest`.
function(varnel_write_frontend_manifest dir manifest integrity)
  file(GLOB_RECURSE files RELATIVE "${dir}" LIST_DIRECTORIES false "${dir}/*")
  list(SORT files)
  set(text "integrity=${integrity}\n")
  foreach(f IN LISTS files)
    file(SHA512 "${dir}/${f}" hash)
    string(APPEND text "${hash}  ${f}\n")
  endforeach()
  file(WRITE "${manifest}.part" "${text}")
  file(RENAME "${manifest}.part" "${manifest}")
endfunction()

# Sets `result_var` to "" when `dir` holds exactly the files of `manifest`
# with their hashes and the manifest is for `integrity`, else to the first
# difference in words.
function(varnel_check_frontend_manifest dir manifest integrity result_var)
  if(NOT EXISTS "${manifest}")
    set(${result_var} "there is no manifest ${manifest}" PARENT_SCOPE)
    return()
  endif()
  file(STRINGS "${manifest}" lines)
  list(POP_FRONT lines first)
  if(NOT first STREQUAL "integrity=${integrity}")
    set(${result_var} "${manifest} is for another package (${first})" PARENT_SCOPE)
    return()
  endif()
  set(listed "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
      set(${result_var} "${manifest} has a malformed line: ${line}" PARENT_SCOPE)
      return()
    endif()
    set(hash "${CMAKE_MATCH_1}")
    set(f "${CMAKE_MATCH_2}")
    list(APPEND listed "${f}")
    if(NOT EXISTS "${dir}/${f}")
      set(${result_var} "'${f}' is missing" PARENT_SCOPE)
      return()
    endif()
    file(SHA512 "${dir}/${f}" actual)
    if(NOT actual STREQUAL hash)
      set(${result_var} "'${f}' differs from the package's copy" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  file(GLOB_RECURSE present RELATIVE "${dir}" LIST_DIRECTORIES false "${dir}/*")
  list(LENGTH present n_present)
  list(LENGTH listed n_listed)
  if(NOT n_present EQUAL n_listed)
    foreach(f IN LISTS present)
      if(NOT f IN_LIST listed)
        set(${result_var} "'${f}' is not part of the package" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
  set(${result_var} "" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(var DIR MANIFEST INTEGRITY)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "frontend_manifest.cmake: ${var} is not set")
    endif()
  endforeach()
  varnel_check_frontend_manifest("${DIR}" "${MANIFEST}" "${INTEGRITY}" difference)
  if(difference)
    message(FATAL_ERROR
      "${DIR} no longer holds the pinned front-end: ${difference}.\n"
      "Delete that folder (and ${MANIFEST}) to have the build install the pinned front-end again, "
      "or configure with -DVARNEL_FRONTEND_DIR=<folder> to build with a front-end of your own.")
  endif()
endif()
