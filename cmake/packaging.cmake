# Install rules and the CPack ZIP of the portable program.
#
# The installed folder is the portable program itself, the same on every system:
#   OstrelDiskCleaner(.exe)   the executable
#   Windows: OstrelDiskCleaner.com, its console twin for command prompts
#   Linux: libostrel_window.so, the window with everything that needs Qt; the executable
#          links no Qt and loads it from its own folder only to open the window
#   assets/                   icon.png, logo.png, icon.ico (found beside the executable)
#   Windows: the Qt DLLs, plugins, Qt's translations, the compiler runtime and qt.conf beside
#            the executable (Qt's deployment script, or the list below when cross-compiling)
#   Linux: OstrelDiskCleaner.desktop and register-desktop-entry.sh
# On first start the program creates data/ beside itself for its settings.
#
#   cmake --install build --prefix <folder>     # lay out the portable folder
#   cd build && cpack                           # OstrelDiskCleaner-<version>-<system>.zip
if(NOT TARGET OstrelDiskCleaner)
    return()
endif()

install(TARGETS OstrelDiskCleaner RUNTIME DESTINATION .)
if(TARGET OstrelDiskCleanerConsole)
    # The console twin (OstrelDiskCleaner.com) beside the window program.
    install(TARGETS OstrelDiskCleanerConsole RUNTIME DESTINATION .)
endif()
if(TARGET ostrel_window)
    install(TARGETS ostrel_window LIBRARY DESTINATION .)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION assets
        FILES_MATCHING PATTERN "*.png" PATTERN "*.ico")

if(WIN32 AND MINGW AND CMAKE_CROSSCOMPILING)
    # A cross-built Qt 6.4 has no windeployqt (it lives in qttools, built for Windows), and Qt's
    # deployment script needs it, so the files it would copy are listed here: the Qt DLLs, the
    # plugins in folders of their kind beside the executable, Qt's own translations and the
    # MinGW runtime DLLs that Qt and the program share. qt.conf makes the folder Qt's prefix.
    foreach(module Core Gui Widgets)
        install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
    endforeach()
    # The offscreen platform serves a start without a display (such as a check of the folder).
    set(ostrel_qt_plugins
        platforms QWindowsIntegrationPlugin
        platforms QOffscreenIntegrationPlugin
        styles QWindowsVistaStylePlugin
        imageformats QICOPlugin
        imageformats QGifPlugin
        imageformats QJpegPlugin)
    while(ostrel_qt_plugins)
        list(POP_FRONT ostrel_qt_plugins folder plugin)
        if(TARGET Qt6::${plugin})
            install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${folder})
        else()
            message(WARNING "Qt plugin ${plugin} not found; the portable folder lacks it")
        endif()
    endwhile()
    install(FILES ${OSTREL_MINGW_RUNTIME_DLLS} DESTINATION .)
    # Debian ships the runtime DLLs with their debug information (libstdc++ alone: 19 MB of it).
    if(CMAKE_STRIP)
        foreach(dll IN LISTS OSTREL_MINGW_RUNTIME_DLLS)
            get_filename_component(name "${dll}" NAME)
            install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${name}\")")
        endforeach()
    endif()
    # Qt's translations are the same files on every system; the build machine's Qt has them
    # (Debian: qt6-translations-l10n).
    foreach(lang ar fr)
        find_file(OSTREL_QTBASE_${lang} qtbase_${lang}.qm
                  PATHS ${QT_HOST_PATH}/share/qt6/translations /usr/share/qt6/translations
                  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
        if(OSTREL_QTBASE_${lang})
            install(FILES ${OSTREL_QTBASE_${lang}} DESTINATION translations)
        else()
            message(WARNING "qtbase_${lang}.qm not found (Debian: qt6-translations-l10n)")
        endif()
    endforeach()
    install(CODE [[
        file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/qt.conf"
             "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")
    ]])
elseif(WIN32)
    # Qt's deployment (windeployqt underneath) copies the Qt libraries, the platform and style
    # plugins and, for MinGW, the compiler runtime next to the executable, with a qt.conf that
    # points Qt at them. Everything lands in the top folder, not in bin/ and lib/.
    install(CODE "set(QT_DEPLOY_BIN_DIR .)\nset(QT_DEPLOY_LIB_DIR .)\nset(QT_DEPLOY_PLUGINS_DIR plugins)")
    if(Qt6_VERSION VERSION_LESS 6.5)
        qt_generate_deploy_app_script(TARGET OstrelDiskCleaner
            FILENAME_VARIABLE ostrel_deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
    else()
        qt_generate_deploy_app_script(TARGET OstrelDiskCleaner
            OUTPUT_SCRIPT ostrel_deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
    endif()
    install(SCRIPT ${ostrel_deploy_script})
    if(MSVC)
        # The VC++ runtime DLLs beside the executable, so the folder runs on a machine without
        # the redistributable installed.
        set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
        set(CMAKE_INSTALL_UCRT_LIBRARIES ON)
        include(InstallRequiredSystemLibraries)
    endif()
else()
    # The desktop entry names the installed folder. An archive's folder is unknown until it is
    # unpacked: there the entry keeps its @OSTREL_DIR@ marks, which register-desktop-entry.sh
    # replaces.
    install(CODE "set(ostrel_desktop_template \"${PROJECT_SOURCE_DIR}/packaging/linux/OstrelDiskCleaner.desktop\")")
    install(CODE [[
        file(READ "${ostrel_desktop_template}" entry)
        if(NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
            string(REPLACE "@OSTREL_DIR@" "${CMAKE_INSTALL_PREFIX}" entry "${entry}")
        endif()
        file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/OstrelDiskCleaner.desktop" "${entry}")
        message(STATUS "Installing: $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/OstrelDiskCleaner.desktop")
    ]])
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/linux/register-desktop-entry.sh
            DESTINATION .)
endif()

set(CPACK_PACKAGE_NAME OstrelDiskCleaner)
set(CPACK_PACKAGE_VENDOR "${OSTREL_PUBLISHER_EN}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find duplicate and large files and recycle chosen copies")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
    set(CPACK_SYSTEM_NAME win64)
else()
    string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
endif()
set(CPACK_PACKAGE_FILE_NAME "OstrelDiskCleaner-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_GENERATOR ZIP)
# The archive unpacks into one folder that is the portable program.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
