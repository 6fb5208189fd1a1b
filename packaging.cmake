# Installing, and the Debian package built from the same install.
#
#   cmake --install build [--prefix DIR]      (DESTDIR is honoured)
#   scripts/package                           (build/bbsbook_<version>_<arch>.deb)

include(GNUInstallDirs)

# The manual page and the changelog are installed gzip -9n compressed, as a
# Debian package must hold them; -n leaves out the name and time stamp, so
# the same source gives the same bytes. man reads the page compressed under
# any prefix, so every install gets it so.
find_program(GZIP gzip REQUIRED)
function(bbsbook_gzip source output)
  get_filename_component(copy ${output} NAME_WLE)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${copy}
    COMMAND ${GZIP} -9nf ${dir}/${copy}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(BBSBOOK_GZ_DIR ${PROJECT_BINARY_DIR}/gz)
bbsbook_gzip(${PROJECT_SOURCE_DIR}/bbsbook.1 ${BBSBOOK_GZ_DIR}/man1/bbsbook.1.gz)
bbsbook_gzip(${PROJECT_SOURCE_DIR}/changelog ${BBSBOOK_GZ_DIR}/doc/changelog.gz)
add_custom_target(compressed_docs ALL DEPENDS ${BBSBOOK_GZ_DIR}/man1/bbsbook.1.gz
                                              ${BBSBOOK_GZ_DIR}/doc/changelog.gz)

install(TARGETS bbsbook RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${BBSBOOK_GZ_DIR}/man1/bbsbook.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# copyright: who holds the rights, and the MIT (Expat) licence they are
# given under, in the machine-readable form a Debian package carries.
install(FILES README.md copyright ${BBSBOOK_GZ_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The sample configuration, the listings and one drop file per BBS type.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bbsbook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Debian's synopsis starts without an article.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door listing bulletin board systems")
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
