# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model, for std::thread).
#
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DOSTREL_WIN_PREFIX="<googletest+json prefix>;<Qt for MinGW prefix>"
#
# scripts/test-windows.sh makes those prefixes and runs everything under Wine.
#
# Programs without Qt link the MinGW runtime (libgcc, libstdc++, winpthread) statically so each
# .exe runs on its own. Programs with Qt link it as DLLs instead, like the Qt DLLs themselves:
# one copy of the C++ runtime per process. The targets say which through the project's
# ostrel_shared_mingw_runtime(); see cmake/mingw-runtime.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OSTREL_MINGW_TRIPLET x86_64-w64-mingw32 CACHE STRING "MinGW-w64 target triplet")
set(_triplet ${OSTREL_MINGW_TRIPLET})

find_program(CMAKE_C_COMPILER NAMES ${_triplet}-gcc-posix ${_triplet}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_triplet}-g++-posix ${_triplet}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_triplet}-windres windres REQUIRED)
set(CMAKE_AR ${_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triplet}-ranlib CACHE FILEPATH "")

# Headers, libraries and packages come only from the MinGW sysroot and from OSTREL_WIN_PREFIX,
# prefixes of Windows builds of third-party code (GoogleTest, nlohmann/json, Qt); never from the
# host. Programs run on the build machine.
set(OSTREL_WIN_PREFIX "" CACHE STRING "Prefixes (a list) holding Windows builds of the dependencies")
set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${OSTREL_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A cross-built Qt runs its code generators (moc, rcc, uic) from a Qt for the build machine of
# the same version: Debian's own Qt.
if(NOT DEFINED QT_HOST_PATH AND EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo)
    set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()

find_program(OSTREL_WINE NAMES wine64 wine)
if(OSTREL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTREL_WINE})
endif()
