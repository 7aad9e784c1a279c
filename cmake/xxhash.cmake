# xxHash for the duplicate search's head stage, used header-only on both platforms: the one
# header, with XXH_INLINE_ALL, gives the same code everywhere and inlines XXH3 into the loop that
# calls it, with no library to build for Windows or link on Linux. Debian's libxxhash-dev
# provides the header; only that file is copied into the build tree, so the MinGW build never
# sees the host's /usr/include.
set(OSTREL_XXHASH_HEADER "/usr/include/xxhash.h" CACHE FILEPATH "xxhash.h of xxHash 0.8 or later")
if(NOT EXISTS "${OSTREL_XXHASH_HEADER}")
    message(FATAL_ERROR "xxhash.h not found at ${OSTREL_XXHASH_HEADER}: install libxxhash-dev "
        "(scripts/deps.sh) or pass -DOSTREL_XXHASH_HEADER=<path>")
endif()
configure_file("${OSTREL_XXHASH_HEADER}" "${CMAKE_BINARY_DIR}/xxhash/xxhash.h" COPYONLY)
add_library(ostrel_xxhash INTERFACE)
target_include_directories(ostrel_xxhash SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/xxhash")
target_compile_definitions(ostrel_xxhash INTERFACE XXH_INLINE_ALL)
