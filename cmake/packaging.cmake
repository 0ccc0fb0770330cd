# What `cmake --install` puts where, and the packages CPack makes of it: a
# Debian package of the Linux program, a zip of the Windows program.

set(CPACK_PACKAGE_NAME orvik)
set(CPACK_PACKAGE_VENDOR "The Orvik developers")
set(CPACK_PACKAGE_CONTACT "The Orvik developers <${ORVIK_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MD5 signature of a file, copied or saved beside it")
set(CPACK_PACKAGE_HOMEPAGE_URL ${ORVIK_HOME_PAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

if(WIN32)
    # The program and a note for people, who read it in Notepad: CR LF.
    configure_file(${PROJECT_SOURCE_DIR}/resources/README.txt.in ${ORVIK_GENERATED}/README.txt
                   @ONLY NEWLINE_STYLE CRLF)
    install(TARGETS orvik RUNTIME DESTINATION .)
    install(FILES ${ORVIK_GENERATED}/README.txt DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME orvik-${PROJECT_VERSION}-windows)
else()
    include(GNUInstallDirs)
    install(TARGETS orvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/resources/orvik.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/orvik.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # The icon of the Windows program, drawn by the same script at the sizes
    # of the desktop's icon theme.
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(ORVIK_ICONS)
    foreach(size 32 64 128 256)
        set(icon ${ORVIK_GENERATED}/icons/${size}/orvik.png)
        add_custom_command(
            OUTPUT ${icon}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVIK_GENERATED}/icons/${size}
            COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make_icon.py
                    --png ${size} ${icon}
            DEPENDS scripts/make_icon.py
            COMMENT "Drawing the ${size}-pixel icon")
        list(APPEND ORVIK_ICONS ${icon})
        install(FILES ${icon}
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(orvik_icons ALL DEPENDS ${ORVIK_ICONS})

    set(CPACK_GENERATOR DEB)
    set(CPACK_STRIP_FILES TRUE)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    # The program needs the C library alone (its newest symbols are of
    # glibc 2.34; the package test holds the two together). The desktop's
    # helpers serve it when they are there, and it does without them.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog, xclip | xsel | wl-clipboard, xdg-utils")
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "Orvik computes the MD5 digest of one file and shows it as 32 hexadecimal\ndigits in a dialogue: Yes copies it to the clipboard, No saves it beside\nthe file as NAME.MD5.txt. It is offered under Open With for any file.")
endif()

include(CPack)
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/package ${CMAKE_BINARY_DIR}/tests/package)
