# CMake toolchain file: a Windows build (x86_64, MinGW-w64 with the posix
# thread model) on Debian, against the libraries of the sysroot that
# scripts/windows/build-sysroot.sh builds from Debian's source packages.
#
#   cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=scripts/windows/mingw-w64-x86_64.cmake \
#     -DVM_WINDOWS_SYSROOT=$(scripts/windows/build-sysroot.sh --print-path)
#
# The sysroot comes from VM_WINDOWS_SYSROOT (cache variable or environment).
# Programs built here run under Wine (wine64) through
# scripts/windows/wine-run.sh, CTest's emulator.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VM_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VM_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VM_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VM_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VM_WINDOWS_SYSROOT AND DEFINED ENV{VM_WINDOWS_SYSROOT})
  set(VM_WINDOWS_SYSROOT "$ENV{VM_WINDOWS_SYSROOT}")
endif()
if(NOT VM_WINDOWS_SYSROOT)
  message(FATAL_ERROR "VM_WINDOWS_SYSROOT is not set: build it with scripts/windows/build-sysroot.sh")
endif()
set(VM_WINDOWS_SYSROOT "${VM_WINDOWS_SYSROOT}" CACHE PATH "The Windows libraries (scripts/windows/build-sysroot.sh)")
# Passed on to try_compile projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VM_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH ${VM_WINDOWS_SYSROOT} /usr/${VM_MINGW_TRIPLE})
set(CMAKE_PREFIX_PATH ${VM_WINDOWS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the sysroot's .pc files only (their prefix is absolute).
set(ENV{PKG_CONFIG_LIBDIR} "${VM_WINDOWS_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Qt's tools (moc, rcc, uic, lrelease) are Debian's host Qt 6.4.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# Programs built here run under Wine.
get_filename_component(VM_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VM_WINE_RUN};--sysroot=${VM_WINDOWS_SYSROOT}")

# The host's rcc compresses resources with zstd, which this Qt (built
# without zstd) cannot read: zlib instead.
set(CMAKE_AUTORCC_OPTIONS --no-zstd)
