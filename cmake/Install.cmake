# What `cmake --install` puts under the prefix, and the Debian package
# `cpack -G DEB` builds from the same files. The executable finds its assets
# from its own place: <prefix>/bin/velmora-shell reads
# <prefix>/share/velmora-shell/ (desktop/InstalledAssets).
include(GNUInstallDirs)
install(TARGETS velmora-shell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora-shell/demo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/desktop/velmora-shell.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/desktop/velmora-shell.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME velmora-shell)
set(CPACK_PACKAGE_VERSION ${VELMORA_APP_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora shell maintainers <shell@velmora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmora shell: the lobby and its HTML5 games on the desktop")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries by Debian bookworm's package names (readelf's NEEDED entries),
# libssl3 for libcrypto, and the browser the shell drives.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "chromium, libboost-url1.81.0, libcurl4 (>= 7.88), libzip4 (>= 1.7), zlib1g, libfmt9, libsimdjson14, libssl3, libstdc++6 (>= 12), libgcc-s1, libc6 (>= 2.36)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xclip | wl-clipboard")
include(CPack)
