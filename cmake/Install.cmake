# What `cmake --install` puts on the system: the program, its manual pages,
# its entry in the desktop's application menu, its AppStream metadata and its
# icon. The menu entry, the metadata and the icon share one reverse-DNS id;
# the program keeps its short name. The copyright file and changelog in
# share/doc/sonello are installed by Packaging.cmake, beside the package they
# describe.
include(GNUInstallDirs)

set(SONELLO_APP_ID org.sonello.Sonello)

install(TARGETS sonello RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (`cmake --install --strip`, and the package) also drops
# the compiler's version notes, as Debian's own packages do.
install(CODE "set(sonello_strip \"${CMAKE_STRIP}\")
  set(sonello_program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/sonello\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND "${sonello_strip}" --remove-section=.comment --remove-section=.note
                            "${sonello_program}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
]])

# The manual pages, in English and in German, compressed as Debian's policy
# asks (gzip -9n: no name, no time stamp, the same bytes on every build).
set(SONELLO_MAN_PAGES "" "de/")
foreach(lang IN LISTS SONELLO_MAN_PAGES)
  set(page ${PROJECT_BINARY_DIR}/man/${lang}sonello.1)
  configure_file(${PROJECT_SOURCE_DIR}/data/man/${lang}sonello.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$1.gz\"" sh ${page}
    DEPENDS ${page}
    VERBATIM)
  list(APPEND sonello_man_gz ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${lang}man1)
endforeach()
add_custom_target(sonello_man ALL DEPENDS ${sonello_man_gz})

install(FILES ${PROJECT_SOURCE_DIR}/data/${SONELLO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${SONELLO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the scalable picture, and PNG files rendered from it at build
# time for the fixed sizes of the icon theme. The smallest has a picture of
# its own, drawn on the pixel grid, as the window's own icon does.
set(SONELLO_ICON_SIZES 16 24 32 48 64 128 256)
install(FILES ${PROJECT_SOURCE_DIR}/resources/sonello.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${SONELLO_APP_ID}.svg)
foreach(size IN LISTS SONELLO_ICON_SIZES)
  set(picture ${PROJECT_SOURCE_DIR}/resources/sonello.svg)
  if(size EQUAL 16)
    set(picture ${PROJECT_SOURCE_DIR}/resources/sonello-16.svg)
  endif()
  set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${SONELLO_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND sonello_render_icon ${picture} ${size} ${png}
    DEPENDS sonello_render_icon ${picture}
    VERBATIM)
  list(APPEND sonello_icons ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(sonello_icons ALL DEPENDS ${sonello_icons})
