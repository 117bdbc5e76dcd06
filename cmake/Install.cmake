# SPDX-License-Identifier: GPL-3.0-or-later
# cmake --install, the editor on the desktop: its desktop entry, the icon,
# the design files' MIME type, its AppStream metainfo, its man page, the
# example designs and the cable's udev rules, under the usual XDG and FHS places below
# CMAKE_INSTALL_PREFIX (/usr/local unless told otherwise). See
# docs/hacking.md for the caches to refresh afterwards. The two programs
# and gdsprog's page are installed by the top-level CMakeLists.txt, the
# sigrok decoder from contrib/. The browser build installs nothing: its
# page is served as tools/web.sh builds it.
if(EMSCRIPTEN)
  return()
endif()
include(GNUInstallDirs)

install(FILES "${PROJECT_SOURCE_DIR}/contrib/desktop/gdsedit.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${PROJECT_SOURCE_DIR}/contrib/desktop/gdsedit.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages")
# What software centres show; named after its AppStream ID, as they look it up.
install(FILES "${PROJECT_SOURCE_DIR}/contrib/desktop/gdsedit.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" RENAME org.example.gdsedit.metainfo.xml)
foreach(size 48 128 256)
  install(FILES "${GDS_ICON_DIR}/gdsedit-${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME gdsedit.png)
endforeach()
install(FILES "${GDS_ICON_DIR}/gdsedit.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

install(FILES "${PROJECT_SOURCE_DIR}/docs/gdsedit.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The example designs, one per chip size: each design file with the text
# form gdsprog made it from (tests/install/examples_test.sh holds them to it).
file(GLOB GDS_EXAMPLES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/examples/*.GDS" "${PROJECT_SOURCE_DIR}/examples/*.txt")
install(FILES ${GDS_EXAMPLES} DESTINATION "${CMAKE_INSTALL_DATADIR}/gdsedit/examples")

# udev reads rules from lib/udev/rules.d under /usr and /usr/local alike;
# not the multiarch library folder.
file(GLOB GDS_UDEV_RULES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/contrib/udev/*.rules")
if(GDS_UDEV_RULES)
  install(FILES ${GDS_UDEV_RULES} DESTINATION "lib/udev/rules.d")
endif()
