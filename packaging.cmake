# Installing, and the Debian package built from the same install.
#
#   cmake --install build [--prefix DIR]      (DESTDIR is honoured)
#   scripts/package                           (build/bbsbook_<version>_<arch>.deb)

include(GNUInstallDirs)

install(TARGETS bbsbook RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES bbsbook.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The sample configuration, the listings and one drop file per BBS type.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bbsbook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "BbsBook maintainers <maintainers@bbsbook.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# A distribution package lives under /usr; /usr/local is the sysop's own.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION
    "BbsBook is a door that a bulletin board system starts for one caller: it
reads the caller's drop file, shows a menu of BBS listings and pages through
the chosen one, while the sysop's terminal mirrors the session with a status
line and function keys. It runs on a serial port, a pty, a telnet socket or
standard input and output.")
# The run-time dependencies come from the libraries the binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
