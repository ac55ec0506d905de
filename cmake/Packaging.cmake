# What `cmake --install` puts beside the program (the message catalogs and
# the manual page), and the Debian package that `cpack -G DEB` makes of it.

install(DIRECTORY ${PROJECT_SOURCE_DIR}/nls/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/movra/nls
  FILES_MATCHING PATTERN MOVRA)

# MOVRA built for DOS, for users to copy into an emulator's drive. Not an
# executable of this system: installed as data, and never stripped.
if(MOVRA_DOS)
  install(FILES ${CMAKE_BINARY_DIR}/dos/MOVRA.EXE DESTINATION ${CMAKE_INSTALL_DATADIR}/movra/dos
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Its catalogs, in the DOS code pages: NLS/LL/MOVRA beside it.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/dos/NLS DESTINATION ${CMAKE_INSTALL_DATADIR}/movra/dos
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# Debian keeps manual pages gzipped, without a time stamp in the header.
find_program(GZIP_PROGRAM gzip)
foreach(page movra movra-dos movra-index)
  if(GZIP_PROGRAM)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.1.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/${page}.1 ${CMAKE_BINARY_DIR}/${page}.1
      COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/${page}.1
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1
      VERBATIM)
    add_custom_target(${page}_manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/${page}.1.gz)
    install(FILES ${CMAKE_BINARY_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME movra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "MOVRA developers")
set(CPACK_PACKAGE_CONTACT "MOVRA developers <movra@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "package manager for the Corvane DOS distribution")
set(CPACK_PACKAGE_DESCRIPTION
  "MOVRA installs, upgrades, removes, checks, configures, lists and describes\n\
the ZIP and 7z packages of the Corvane DOS distribution. On Linux it works on\n\
the drive folders of a DOS emulator, mapped through MOVRA_DRIVE_C and its kin,\n\
and unpacks and downloads with unzip, 7za and wget; movra-dos runs the\n\
packages' batch scripts in DOSBox; movra-index writes the index of a\n\
package repository, for signify-openbsd to sign. Message catalogs for\n\
German, Spanish, French, Italian, Dutch, Polish, Portuguese and Russian are\n\
in /usr/share/movra/nls, and MOVRA built for DOS (a 386 or later) is\n\
/usr/share/movra/dos/MOVRA.EXE, with the same catalogs in the DOS code pages\n\
in /usr/share/movra/dos/NLS.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The unpackers and the downloader the program runs; the C and C++ runtime
# come from dpkg-shlibdeps where it is at hand.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unzip, p7zip-full, wget")
# movra-dos runs package scripts in DOSBox; MOVRA works without it.
# movra-index's indexes are signed with signify-openbsd.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosbox")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "signify-openbsd")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
