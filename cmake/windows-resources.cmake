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
    # The file name as built (OstrelDiskCleaner.com for the console twin).
    get_target_property(file_name ${target} OUTPUT_NAME)
    get_target_property(suffix ${target} SUFFIX)
    if(NOT file_name)
        set(file_name ${target})
    endif()
    if(NOT suffix)
        set(suffix .exe)
    endif()
    set(OSTREL_RC_FILE_NAME "${file_name}${suffix}")
    set(OSTREL_RC_DESCRIPTION "${description}")
    set(OSTREL_RC_COMPANY "${OSTREL_PUBLISHER_EN}")
    set(OSTREL_RC_ICON "${PROJECT_SOURCE_DIR}/assets/icon.ico")
    # The manifest carries the project's version.
    set(manifest "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
    configure_file("${PROJECT_SOURCE_DIR}/src/app/win/OstrelDiskCleaner.manifest.in" "${manifest}"
                   @ONLY)
    set(OSTREL_RC_MANIFEST_FILE "${manifest}")
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
    configure_file("${PROJECT_SOURCE_DIR}/src/app/win/OstrelDiskCleaner.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
    set_property(SOURCE "${rc}" APPEND PROPERTY OBJECT_DEPENDS
                 "${OSTREL_RC_ICON}" "${manifest}")
    if(MSVC)
        target_sources(${target} PRIVATE "${manifest}")
    else()
        set_property(SOURCE "${rc}" APPEND PROPERTY COMPILE_DEFINITIONS OSTREL_RC_MANIFEST)
    endif()
endfunction()
