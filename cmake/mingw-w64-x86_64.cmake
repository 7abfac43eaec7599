# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads).
# Used by the "windows" preset; programs run here under Wine through
# inspector/tests/win/wine_run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${VARNEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${VARNEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not offer this machine's Linux libraries (GTK) to a
# Windows build.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VARNEL_MINGW_TRIPLE}/lib/pkgconfig)

# The project's Windows build: GoogleTest from source, the table generator
# for this machine, the Win32 units and the tests under Wine.
set(CMAKE_PROJECT_varnel_inspector_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
