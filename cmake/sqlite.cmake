# SQLite for what the program keeps between runs. Linux links Debian's libsqlite3; the Windows
# build compiles the amalgamation of the very same version (3.40.1) as a static library, from
# the folder scripts/sqlite-amalgamation.sh provides (OSTREL_SQLITE_AMALGAMATION).
if(WIN32)
    set(OSTREL_SQLITE_AMALGAMATION "" CACHE PATH "Folder holding sqlite3.c and sqlite3.h")
    if(NOT EXISTS "${OSTREL_SQLITE_AMALGAMATION}/sqlite3.c")
        message(FATAL_ERROR "The Windows build needs the SQLite amalgamation: pass "
            "-DOSTREL_SQLITE_AMALGAMATION=$(scripts/sqlite-amalgamation.sh <folder>)")
    endif()
    enable_language(C)
    add_library(ostrel_sqlite STATIC "${OSTREL_SQLITE_AMALGAMATION}/sqlite3.c")
    target_include_directories(ostrel_sqlite SYSTEM PUBLIC "${OSTREL_SQLITE_AMALGAMATION}")
    # The options SQLite recommends for a program of its own; threads as Debian builds it.
    target_compile_definitions(ostrel_sqlite PRIVATE SQLITE_DQS=0 SQLITE_THREADSAFE=1
        SQLITE_DEFAULT_WAL_SYNCHRONOUS=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_OMIT_DEPRECATED)
    # SQLite's own code is not held to this project's warning set.
    target_compile_options(ostrel_sqlite PRIVATE -w)
    add_library(SQLite::SQLite3 ALIAS ostrel_sqlite)
else()
    find_package(SQLite3 3.31 REQUIRED)
endif()
