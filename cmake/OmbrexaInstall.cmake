# What `cmake --install` puts where, and the Debian package CPack makes of it (scripts/package).
# Included at the end of the top-level CMakeLists.txt, when every target exists; the standalone
# application and the LV2 bundle are installed by their own folders' rules, and their desktop
# entry and icons here, once the application's target exists.

# GNUInstallDirs' folders are set at the top, before any folder's install rules. The documents
# go under the Debian package's name whatever CMAKE_INSTALL_DOCDIR says (the project's name).
set(OMBREXA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/ombrexa-i)

# Linux hosts have no single VST 2.4 folder. lib/vst is the one Debian's plug-in packages use
# (amsynth, dpf-plugins-vst: /usr/lib/vst) and the one folder that Ardour's default LXVST path
# lists under both /usr and /usr/local; it is not a multiarch folder, as those packages show.
set(OMBREXA_INSTALL_VSTDIR lib/vst CACHE STRING "Folder of the VST 2.4 plug-in, under the prefix")

install(TARGETS OmbrexaI LIBRARY DESTINATION ${OMBREXA_INSTALL_VSTDIR})
if(TARGET ombrexa-render)
  install(TARGETS ombrexa-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages, compressed as Debian installs them (gzip -n: no name or time in the header, so
# the same page always gives the same bytes).
file(GLOB manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
set(compressed_pages "")
foreach(page IN LISTS manual_pages)
  get_filename_component(name ${page} NAME)
  set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND gzip -9 -n -c ${page} > ${compressed}
                     DEPENDS ${page} VERBATIM)
  list(APPEND compressed_pages ${compressed})
endforeach()

# The Debian changelog of the package, in Debian's format, for this version.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(OMBREXA_PACKAGE_MAINTAINER "Vorsquell <maintainers@users.noreply.c-seed-c1c1e152.example>"
    CACHE STRING "Maintainer field of the Debian package")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)
set(debian_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${debian_changelog}
                   COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/packaging/changelog > ${debian_changelog}
                   DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(ombrexa_install_files ALL DEPENDS ${compressed_pages} ${debian_changelog})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md CHANGELOG.md packaging/copyright ${debian_changelog}
        docs/presets.md docs/presets.png docs/wavetables.md docs/wavetables.png
        DESTINATION ${OMBREXA_INSTALL_DOCDIR})

# The standalone application's desktop entry and the icons the artwork generator drew.
if(TARGET ombrexa)
  install(FILES packaging/ombrexa.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(DIRECTORY packaging/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

# What the install rules above need built, and nothing else: scripts/package builds this target
# only, in the normal build folder for the Debian package and in the portable build for its
# archive. Each door joins it where its targets exist.
add_custom_target(ombrexa_installed)
add_dependencies(ombrexa_installed OmbrexaI ombrexa_install_files)
foreach(target IN ITEMS ombrexa-render ombrexa ombrexa_lv2_bundle ombrexa_lv2_ui)
  if(TARGET ${target})
    add_dependencies(ombrexa_installed ${target})
  endif()
endforeach()

# The Debian package: one package of everything above, its library dependencies found by
# dpkg-shlibdeps from the installed programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrexa-i)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vorsquell)
set(CPACK_PACKAGE_CONTACT ${OMBREXA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "eight-voice wavetable synthesizer (VST 2.4 plug-in)")
# Debian wants the long description's lines shorter than 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Ombrexa I is an eight-voice wavetable synthesizer. Each voice has two\n"
    "oscillator halves that morph through patterns of waveforms and\n"
    "wavetables, each with its own pitch modulation, resonant low-pass filter\n"
    "and envelopes. This package holds the VST 2.4 plug-in for Linux hosts\n"
    "(in /usr/lib/vst, where Ardour and other hosts look by default) and\n"
    "ombrexa-render, which plays a MIDI file through a plug-in into a WAV file.")
if(TARGET ombrexa_lv2)
  list(APPEND CPACK_PACKAGE_DESCRIPTION
       "\nThe LV2 plug-in of the same instrument is in the package too.")
endif()
if(TARGET ombrexa)
  list(APPEND CPACK_PACKAGE_DESCRIPTION
       "\nThe standalone application ombrexa plays the instrument without a host.")
endif()
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
# CPack adds postinst and postrm scripts that run ldconfig to any package with a shared object
# under /usr/lib, the plug-in in /usr/lib/vst included, though no library is there for ldconfig
# to index; those scripts would also keep the package in dpkg's records after `dpkg -r`. Naming
# scripts of those names as extra control files stops CPack writing its own, and CPack adds an
# extra file only when it exists: these do not, so the package has no maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/none/postinst
    ${PROJECT_BINARY_DIR}/packaging/none/postrm)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)
