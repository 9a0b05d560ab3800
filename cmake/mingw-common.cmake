# Shared by both mingw-w64 toolchain files; OS_MINGW_PREFIX names the target triple.
set(CMAKE_C_COMPILER   ${OS_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OS_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${OS_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${OS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static run time, so the executables need no mingw DLLs beside them (also under wine).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows executables run under wine64; quiet wine's own diagnostics.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64" AND EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env;WINEDEBUG=-all;/usr/lib/wine/wine64)
endif()
