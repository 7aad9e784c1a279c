# Lays out the portable folder with the install rules and runs the program from there: the scan
# gives its summary, and the window opens (it is still running a few seconds later) from the
# module that the rules put beside the executable.
#   cmake -DBUILD=<build folder> -DPREFIX=<empty folder to install into> -P installed_program.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(program "${PREFIX}/OstrelDiskCleaner")
set(tree "${PREFIX}-tree")
file(REMOVE_RECURSE "${tree}")
file(WRITE "${tree}/a.txt" "same")
file(WRITE "${tree}/sub/b.txt" "same")
file(WRITE "${tree}/c.txt" "other")
execute_process(COMMAND "${program}" --scan "${tree}" WORKING_DIRECTORY "${tree}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "files=3 duplicate_groups=1 wasted=4\n")
    message(FATAL_ERROR "installed --scan: status ${status}, output '${out}', errors '${err}'")
endif()

# A window that can't be opened ends at once with status 1; one that opened is still there.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{HOME} "${tree}")
execute_process(COMMAND "${program}" WORKING_DIRECTORY "${tree}" TIMEOUT 4
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status MATCHES "timeout")
    message(FATAL_ERROR "the installed window did not stay open: status ${status}, errors '${err}'")
endif()
file(REMOVE_RECURSE "${PREFIX}" "${tree}")
message(STATUS "installed program: the scan and the window run from ${PREFIX}")
