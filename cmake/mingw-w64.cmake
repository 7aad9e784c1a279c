# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model, for std::thread).
#
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DOSTREL_GUI=OFF
#
# The runtime (libgcc, libstdc++, winpthread) is linked statically so that each .exe runs on its
# own, under Wine as on a clean Windows machine. When Wine is installed, ctest runs the tests
# through it (see scripts/test-windows.sh for the private WINEPREFIX it expects).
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
# a prefix of Windows builds of third-party code (GoogleTest, nlohmann/json); never from the host.
# Programs run on the build machine.
set(OSTREL_WIN_PREFIX "" CACHE PATH "Prefix holding Windows builds of the dependencies")
set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${OSTREL_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

find_program(OSTREL_WINE NAMES wine64 wine)
if(OSTREL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTREL_WINE})
endif()
