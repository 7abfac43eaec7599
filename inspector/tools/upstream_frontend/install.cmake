# Installs the packages pinned in package-lock.json beside this script into
# DEST/node_modules with npm ci, which checks each tarball against the
# registry's SHA-512 in the lockfile; no package's install script is run.
#
#   cmake -DLOCK_DIR=<dir> -DDEST=<dir> [-DNPM=<npm>] [-DFETCH_TIMEOUT=<s>] -P install.cmake
#
# Once installed, nothing is fetched again until the lockfile changes: the
# stamp is a copy of the lockfile it installed. npm's cache makes a second
# build folder's install work without the registry.
cmake_minimum_required(VERSION 3.25)
foreach(var LOCK_DIR DEST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT FETCH_TIMEOUT)
  set(FETCH_TIMEOUT 300)
endif()
set(lock "${LOCK_DIR}/package-lock.json")
set(stamp "${DEST}/installed-package-lock.json")

# esbuild runs a binary of its own, from its optional package for this
# machine; npm leaves out an optional package that fails its integrity
# check instead of failing, so the binary's absence is the error.
cmake_host_system_information(RESULT arch QUERY OS_PLATFORM)
if(arch MATCHES "^(x86_64|AMD64)$")
  set(esbuild_platform linux-x64)
elseif(arch MATCHES "^(aarch64|arm64)$")
  set(esbuild_platform linux-arm64)
else()
  message(FATAL_ERROR "no esbuild package is pinned for ${arch}")
endif()
set(esbuild_binary "${DEST}/node_modules/@esbuild/${esbuild_platform}/bin/esbuild")

file(MAKE_DIRECTORY "${DEST}")
file(COPY "${LOCK_DIR}/package.json" DESTINATION "${DEST}")
if(EXISTS "${stamp}" AND EXISTS "${esbuild_binary}")
  file(SHA512 "${stamp}" installed)
  file(SHA512 "${lock}" wanted)
  if(installed STREQUAL wanted)
    file(TOUCH "${stamp}")
    return()
  endif()
endif()

if(NOT NPM)
  find_program(NPM npm)
endif()
if(NOT NPM)
  message(FATAL_ERROR "npm was not found; it installs the upstream front-end's sources (Debian package 'npm')")
endif()
file(REMOVE_RECURSE "${DEST}/node_modules" "${stamp}")
file(COPY "${lock}" DESTINATION "${DEST}")
execute_process(
  COMMAND "${NPM}" ci --ignore-scripts --no-audit --no-fund --loglevel=error --prefer-offline
    --fetch-retries=1 --fetch-retry-mintimeout=2000 --fetch-retry-maxtimeout=5000 --fetch-timeout=60000
  WORKING_DIRECTORY "${DEST}"
  TIMEOUT ${FETCH_TIMEOUT}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci of the upstream front-end's packages failed (${rc}):\n${err}${out}")
endif()
if(NOT EXISTS "${esbuild_binary}")
  message(FATAL_ERROR "npm did not install @esbuild/${esbuild_platform} (${esbuild_binary}); "
                      "its integrity check may have failed")
endif()
file(COPY_FILE "${lock}" "${stamp}")
