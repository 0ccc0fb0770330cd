# What `cmake --install` puts where, and the packages CPack makes of it: a
# Debian package of the Linux program, a zip of the Windows program.

set(CPACK_PACKAGE_NAME orvik)
set(CPACK_PACKAGE_VENDOR ${ORVIK_VENDOR})
set(CPACK_PACKAGE_CONTACT "${ORVIK_VENDOR} <${ORVIK_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MD5 signature of a file, copied or saved beside it")
set(CPACK_PACKAGE_HOMEPAGE_URL ${ORVIK_HOME_PAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

if(WIN32)
    # The program, a note for people and the terms, which travel with every
    # copy as they ask; read in Notepad: CR LF.
    configure_file(${PROJECT_SOURCE_DIR}/resources/README.txt.in ${ORVIK_GENERATED}/README.txt
                   @ONLY NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${ORVIK_GENERATED}/LICENSE.txt
                   @ONLY NEWLINE_STYLE CRLF)
    install(TARGETS orvik RUNTIME DESTINATION .)
    install(FILES ${ORVIK_GENERATED}/README.txt ${ORVIK_GENERATED}/LICENSE.txt DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME orvik-${PROJECT_VERSION}-windows)
else()
    include(GNUInstallDirs)
    install(TARGETS orvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The menu entry, and the file managers' actions that offer Orvik for
    # any file without making it the opener of a type.
    set(share ${CMAKE_INSTALL_DATADIR})
    install(FILES ${PROJECT_SOURCE_DIR}/resources/orvik.desktop DESTINATION ${share}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/file-managers/dolphin.desktop
            DESTINATION ${share}/kio/servicemenus RENAME orvik.desktop)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/file-managers/orvik.nemo_action
            DESTINATION ${share}/nemo/actions)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/file-managers/caja.desktop
            DESTINATION ${share}/file-manager/actions RENAME orvik.desktop)
    configure_file(${PROJECT_SOURCE_DIR}/resources/orvik.metainfo.xml.in
                   ${ORVIK_GENERATED}/org.example.orvik.metainfo.xml @ONLY)
    install(FILES ${ORVIK_GENERATED}/org.example.orvik.metainfo.xml DESTINATION ${share}/metainfo)
    # The icon of the Windows program at the icon theme's sizes, and drawn
    # in squares for any other; checked in (tests/package compares them with
    # what scripts/make_icon.py draws).
    foreach(size 16 24 32 48 64 128 256)
        install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/orvik-${size}.png
                DESTINATION ${share}/icons/hicolor/${size}x${size}/apps RENAME orvik.png)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/orvik.svg
            DESTINATION ${share}/icons/hicolor/scalable/apps)
    configure_file(${PROJECT_SOURCE_DIR}/resources/orvik.1.in ${ORVIK_GENERATED}/orvik.1 @ONLY)
    install(FILES ${ORVIK_GENERATED}/orvik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # The terms go with every copy, as they ask.
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvik
            RENAME copyright)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/changelog
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvik)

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
        "Orvik computes the MD5 digest of one file and shows it as 32 hexadecimal\ndigits in a dialogue: Yes copies it to the clipboard, No saves it beside\nthe file as NAME.MD5.txt. File managers offer it among a file's actions.")
    # Manual page and changelog compressed, the program stripped as Debian's
    # tools do; in the package only: the build itself needs no gzip.
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_files.cmake)
    set(CPACK_ORVIK_STRIP ${CMAKE_STRIP})
endif()

include(CPack)
