# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, so
# std::thread and std::mutex work). Libraries come only from the prefix that
# scripts/windows-deps.sh builds, given as QUARV_WINDEPS (cache or environment).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUARV_WINDEPS=$(scripts/windows-deps.sh) ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUARV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUARV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARV_MINGW}-windres)
set(CMAKE_AR ${QUARV_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUARV_MINGW}-ranlib CACHE FILEPATH "")

if(NOT QUARV_WINDEPS AND DEFINED ENV{QUARV_WINDEPS})
  set(QUARV_WINDEPS "$ENV{QUARV_WINDEPS}")
endif()
if(NOT QUARV_WINDEPS)
  message(FATAL_ERROR "QUARV_WINDEPS is not set: pass -DQUARV_WINDEPS=$(scripts/windows-deps.sh)")
endif()
set(QUARV_WINDEPS "${QUARV_WINDEPS}" CACHE PATH "Prefix of the Windows libraries (scripts/windows-deps.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUARV_WINDEPS)

# Headers, libraries and CMake packages from the prefix and the mingw runtime
# only: nothing of the Linux system may leak in. Programs (pkg-config, nasm,
# awk) are the build machine's.
set(CMAKE_FIND_ROOT_PATH "${QUARV_WINDEPS}" /usr/${QUARV_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${QUARV_WINDEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The program must start on a bare Windows: no DLL beside it to be found, so
# the C and C++ runtimes and winpthread go in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
