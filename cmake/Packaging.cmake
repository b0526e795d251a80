# Desktop integration and the Debian package.

# The program in a desktop's menu: the entry and its icon, where
# freedesktop.org desktops look for applications and theme icons.
install(FILES ${CMAKE_SOURCE_DIR}/resources/zenti-wl-scu.desktop
  DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/zenti-wl-scu.svg
  DESTINATION share/icons/hicolor/scalable/apps)
# The 48-pixel picture is the SVG rendered once, for menus that want one.
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/zenti-wl-scu-48.png
  DESTINATION share/icons/hicolor/48x48/apps RENAME zenti-wl-scu.png)

# `cpack -G DEB` in the build tree: everything that `cmake --install`
# installs, under /usr. The dependencies come from the libraries that the
# program links (dpkg-shlibdeps), so the package asks for the Debian runtime
# packages of wxWidgets and DCMTK and for nothing that only building or
# testing needs.
# Installing and packing never build: the scripts build first, and the test
# that packs the build tree must not rebuild the tree under test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zenti-wl-scu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zenti-wl-scu developers <developers@zenti-wl-scu.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DICOM modality worklist and MPPS client")
set(CPACK_PACKAGE_DESCRIPTION
  "Desktop client for the operator of an imaging modality. It queries a\n\
Modality Worklist provider (C-FIND) for the scheduled work, shows it as\n\
requested procedures and scheduled procedure steps, reports the start,\n\
completion or discontinuation of a step to an MPPS provider (N-CREATE,\n\
N-SET), and verifies both peers (C-ECHO).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZWL_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
