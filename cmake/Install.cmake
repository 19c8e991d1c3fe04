# What `cmake --install` puts on the system: the program, its entry in the
# desktop's application menu, its AppStream metadata and its icon. The menu
# entry, the metadata and the icon share one reverse-DNS id; the program keeps
# its short name. The copyright file and changelog in share/doc/sonello are
# installed by Packaging.cmake, beside the package they describe.
include(GNUInstallDirs)

set(SONELLO_APP_ID org.sonello.Sonello)

install(TARGETS sonello RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/${SONELLO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${SONELLO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/sonello.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${SONELLO_APP_ID}.svg)
