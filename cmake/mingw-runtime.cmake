# How MinGW programs carry the compiler's runtime (libgcc, libstdc++, winpthread).
#
# A program without Qt links it statically and runs on its own, from anywhere. The Qt DLLs
# link it as DLLs, so a program with Qt does the same: one C++ runtime in the process, shared
# with Qt, and the DLLs shipped beside it (cmake/packaging.cmake).
#
#   ostrel_shared_mingw_runtime(<target>)    # this program links the runtime DLLs
if(MINGW)
    add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:OSTREL_SHARED_RUNTIME>>>:-static>")
endif()

function(ostrel_shared_mingw_runtime target)
    set_property(TARGET ${target} PROPERTY OSTREL_SHARED_RUNTIME ON)
endfunction()

# The runtime DLLs as the compiler finds them, for running programs in the build tree and for
# packaging.
set(OSTREL_MINGW_RUNTIME_DLLS)
if(MINGW)
    foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
            file(REAL_PATH "${path}" path)
            list(APPEND OSTREL_MINGW_RUNTIME_DLLS ${path})
        else()
            message(WARNING "MinGW runtime ${dll} not found; the portable folder will lack it")
        endif()
    endforeach()
endif()

# ostrel_wine_dll_path(): sets OSTREL_WINE_DLL_PATH, for running Qt programs of a cross-build
# under Wine from the build tree: WINEPATH naming the Qt DLLs (whose plugins Qt then finds beside
# them) and the runtime DLLs, each as Wine's drive Z: sees the host's folder. Escaped for a list
# of test environment entries.
function(ostrel_wine_dll_path)
    if(NOT (MINGW AND CMAKE_CROSSCOMPILING AND TARGET Qt6::Core))
        return()
    endif()
    get_target_property(core Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(NOT core)
        get_target_property(core Qt6::Core LOCATION)
    endif()
    get_filename_component(qt_bin "${core}" DIRECTORY)
    set(dirs "Z:${qt_bin}")
    foreach(dll IN LISTS OSTREL_MINGW_RUNTIME_DLLS)
        get_filename_component(dir "${dll}" DIRECTORY)
        list(APPEND dirs "Z:${dir}")
    endforeach()
    list(REMOVE_DUPLICATES dirs)
    list(JOIN dirs "\\;" joined)
    set(OSTREL_WINE_DLL_PATH "${joined}" PARENT_SCOPE)
endfunction()
