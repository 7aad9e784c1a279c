# ostrel_windows_resources(<target> <description>)
#
# Gives a Windows executable the program's icon (assets/icon.ico), its version information and
# the application manifest (long paths, per-monitor DPI awareness). MSVC merges the manifest at
# link time; MinGW gets it as a resource. Does nothing on other systems.
function(ostrel_windows_resources target description)
    if(NOT WIN32)
        return()
    endif()
    set(OSTREL_RC_NAME ${target})
    set(OSTREL_RC_DESCRIPTION "${description}")
    set(OSTREL_RC_COMPANY "Virelda Monsarek Programming for Information Technology")
    set(OSTREL_RC_ICON "${PROJECT_SOURCE_DIR}/assets/icon.ico")
    set(manifest "${PROJECT_SOURCE_DIR}/src/win/OstrelDiskCleaner.manifest")
    set(OSTREL_RC_MANIFEST_FILE "${manifest}")
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
    configure_file("${PROJECT_SOURCE_DIR}/src/win/OstrelDiskCleaner.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
    set_property(SOURCE "${rc}" APPEND PROPERTY OBJECT_DEPENDS
                 "${OSTREL_RC_ICON}" "${manifest}")
    if(MSVC)
        target_sources(${target} PRIVATE "${manifest}")
    else()
        set_property(SOURCE "${rc}" APPEND PROPERTY COMPILE_DEFINITIONS OSTREL_RC_MANIFEST)
    endif()
endfunction()
