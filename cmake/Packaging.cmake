# What `cmake --install` puts beside the program (the message catalogs, the
# manual pages, the samples, the bash completion and the package's own
# documents), and the Debian package that `cpack -G DEB` makes of it.

install(DIRECTORY ${PROJECT_SOURCE_DIR}/nls/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/movra/nls
  FILES_MATCHING PATTERN MOVRA)

# MOVRA built for DOS, for users to copy into an emulator's drive. Not an
# executable of this system: installed as data, and never stripped.
if(MOVRA_DOS)
  # MOVRASIG.EXE beside it checks the signatures and digests of repositories.
  install(FILES ${CMAKE_BINARY_DIR}/dos/MOVRA.EXE ${CMAKE_BINARY_DIR}/dos/MOVRASIG.EXE
          DESTINATION ${CMAKE_INSTALL_DATADIR}/movra/dos
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Its catalogs, in the DOS code pages: NLS/LL/MOVRA beside it.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/dos/NLS DESTINATION ${CMAKE_INSTALL_DATADIR}/movra/dos
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The sample packages (samples/make-packages: PKGS, UPDATES and DOSPKGS,
# each archive with its LSM file beside it), for a first try on the host or
# in DOS, and the small command interpreter that runs their batch scripts
# on the host.
find_program(ZIP_PROGRAM zip)
find_program(SEVENZIP_PROGRAM 7za)
find_program(NASM_PROGRAM nasm)
if(NOT ZIP_PROGRAM OR NOT SEVENZIP_PROGRAM OR NOT NASM_PROGRAM)
  message(FATAL_ERROR "zip, 7za and nasm make the sample packages: apt-get install zip p7zip-full nasm")
endif()
file(GLOB_RECURSE sample_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/samples/packages/* ${PROJECT_SOURCE_DIR}/samples/dos/*)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/samples.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/samples
  COMMAND bash ${PROJECT_SOURCE_DIR}/samples/make-packages ${CMAKE_BINARY_DIR}/samples
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/samples.stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/samples/make-packages ${sample_sources}
  COMMENT "Making the sample packages in samples/"
  VERBATIM)
add_custom_target(sample_packages ALL DEPENDS ${CMAKE_BINARY_DIR}/samples.stamp)
install(DIRECTORY ${CMAKE_BINARY_DIR}/samples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/movra/samples
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/samples/bin/command DESTINATION ${CMAKE_INSTALL_DATADIR}/movra)

# Tab completion in bash, loaded when a line begins with movra.
install(FILES ${PROJECT_SOURCE_DIR}/completion/movra
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Debian keeps manual pages and the package's change log gzipped, without a
# name or time stamp in the header.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(page movra movra-dos movra-index)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/${page}.1 ${CMAKE_BINARY_DIR}/${page}.1
    COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/${page}.1
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1
    VERBATIM)
  add_custom_target(${page}_manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/${page}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(debian_changelog ${CMAKE_BINARY_DIR}/changelog.Debian)
add_custom_command(OUTPUT ${debian_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${debian_changelog}
  COMMAND ${GZIP_PROGRAM} -9nf ${debian_changelog}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${debian_changelog}.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${debian_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME movra)

# A stripped install (cpack, cmake --install --strip) also drops the
# sections that only say which compiler built the programs.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program movra movra-dos movra-index)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
    endforeach()
  endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME movra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "MOVRA developers")
# No one maintains this package for Debian: it says so, at an address that
# cannot be mistaken for a way to reach anyone.
set(CPACK_PACKAGE_CONTACT "MOVRA unofficial package <unofficial@movra.invalid>")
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
in /usr/share/movra/dos/NLS and MOVRASIG.EXE, which checks signatures for it.\n\
Sample packages to try are in /usr/share/movra/samples.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first packaging of each upstream version: movra_0.21-1_amd64.deb. The
# top entry of debian/changelog names the same version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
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

# Debian links programs with the shared C and C++ libraries, so that their
# fixes reach every program: the package refuses the static build.
if(MOVRA_STATIC AND NOT MOVRA_SANITIZE)
  set(CPACK_MOVRA_STATIC ON)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/cpack-checks.cmake)

include(CPack)
