# SPDX-License-Identifier: Apache-2.0
# Desktop integration: what a desktop and a software centre read, installed
# under any prefix. The Debian package is built from debian/ (scripts/package).

# The program in a desktop's menu: the entry and its icon, where
# freedesktop.org desktops look for applications and theme icons.
install(FILES ${CMAKE_SOURCE_DIR}/resources/zenti-wl-scu.desktop
  DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/zenti-wl-scu.svg
  DESTINATION share/icons/hicolor/scalable/apps)
# The 48-pixel picture is the SVG rendered once, for menus that want one.
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/zenti-wl-scu-48.png
  DESTINATION share/icons/hicolor/48x48/apps RENAME zenti-wl-scu.png)
# The AppStream description, through which software centres list it.
install(FILES ${CMAKE_SOURCE_DIR}/resources/org.example.zenti_wl_scu.metainfo.xml
  DESTINATION share/metainfo)

# Installing never builds: the scripts build first, and the test that
# installs the build tree must not rebuild the tree under test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
