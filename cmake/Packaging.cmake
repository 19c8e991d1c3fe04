# The Debian package: `cpack -G DEB` in the build folder writes
# sonello_<version>_<arch>.deb, with the program stripped of its symbols and
# of the compiler's notes (Install.cmake). The shared libraries the program
# links come from dpkg-shlibdeps; the list below adds what it loads at run
# time: the Qt platform, SVG and D-Bus parts, the GStreamer plugins that
# decode and play (base, good, the PulseAudio sink), the General MIDI sound
# font fluidsynth plays with (Fluid R3 first, as the engine looks for it
# first) and the font the window is designed with. Its copyright file and
# changelog are installed below.
set(SONELLO_MAINTAINER "The Sonello developers <maintainers@sonello.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonello)
set(CPACK_PACKAGE_VENDOR "The Sonello developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop audio player with a German user interface")
set(CPACK_PACKAGE_DESCRIPTION
    "Sonello shows the folders of the computer beside the audio files of the chosen\n\
folder and plays wave, MP3 and MIDI files and audio CD tracks in five play\n\
modes. Its user interface is German.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SONELLO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# One package a line; alternatives are written "a | b".
set(SONELLO_PACKAGE_DEPENDS
  qt6-qpa-plugins
  libqt6svg6
  libqt6dbus6
  gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  # the decoders of compressed wave files (ADPCM, GSM)
  gstreamer1.0-plugins-bad
  gstreamer1.0-pulseaudio
  "fluid-soundfont-gm | sf2-soundfont-gm"
  fonts-liberation2)
list(JOIN SONELLO_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

# The same package from the same commit, byte for byte, whenever and under
# whatever umask it is built: its time (PackageTime.cmake), the modes of its
# files (PackageFiles.cmake) and of its archive's members
# (PackageArchive.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageTime.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageFiles.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageArchive.cmake)
set(CPACK_SONELLO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_SONELLO_CHANGELOG ${PROJECT_BINARY_DIR}/changelog)

# /usr/share/doc/sonello: the licence in Debian's machine-readable form and
# the changelog, compressed as Debian's policy asks (gzip -9n: no name, no
# time stamp, the same bytes on every build).
set(SONELLO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9 -n -c changelog > changelog.gz"
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS ${PROJECT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(sonello_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${SONELLO_DOC_DIR})

include(CPack)
