# Installing the host program and packaging it for Debian.
#
# The layout is the one a Debian user expects below the prefix: the program in
# bin/, its built-in default machine in share/deskward/default_machine, the
# man page in share/man/man1.  `cmake --install` uses CMake's prefix
# (/usr/local unless --prefix says otherwise); the package installs to /usr.
#
# The program finds its default machine from its own directory
# (DESKWARD_DEFAULT_MACHINE_FROM_BIN), so it holds no path of the tree it was
# built in.  In the build tree the same relative path is a link to the source's
# default machine, so build/bin/deskward finds it there the same way.

set(DESKWARD_BUILD_DEFAULT_MACHINE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${DESKWARD_DEFAULT_MACHINE_FROM_BIN})
get_filename_component(parent ${DESKWARD_BUILD_DEFAULT_MACHINE} DIRECTORY)
file(MAKE_DIRECTORY ${parent})
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/host/default_machine ${DESKWARD_BUILD_DEFAULT_MACHINE} SYMBOLIC)

install(TARGETS deskward_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY host/default_machine/ DESTINATION ${CMAKE_INSTALL_DATADIR}/deskward/default_machine)

# The man page, made from the program's own help by Debian's help2man: the
# help of `deskward` itself, then that of each command (host/man_page.cmake).
find_program(HELP2MAN help2man DOC "Debian's help2man, which makes the man page from --help")
if(HELP2MAN)
  set(DESKWARD_MAN_PAGE ${CMAKE_BINARY_DIR}/man/deskward.1.gz)
  add_custom_command(
    OUTPUT ${DESKWARD_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:deskward_cli>
            -DOUTPUT=${DESKWARD_MAN_PAGE} -P ${CMAKE_SOURCE_DIR}/host/man_page.cmake
    DEPENDS deskward_cli ${CMAKE_SOURCE_DIR}/host/man_page.cmake
    COMMENT "Making the man page deskward.1 from the help"
    VERBATIM)
  add_custom_target(man_page ALL DEPENDS ${DESKWARD_MAN_PAGE})
  install(FILES ${DESKWARD_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man is missing (scripts/setup.sh installs it): no man page is made or installed")
endif()

# The Debian package: `cpack --config build/CPackConfig.cmake` (scripts/check_package.sh).
set(DESKWARD_PACKAGE_MAINTAINER "DESKWARD maintainers <deskward@invalid>"
    CACHE STRING "The Maintainer field of the Debian package: who answers for it")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deskward)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop lock for shared Windows 3.1 machines, played on a machine directory")
set(CPACK_PACKAGE_DESCRIPTION
    "DESKWARD locks the desktop of a Windows 3.1 machine that several people share: at every\n"
    "start of Windows it takes back the previous lock, asks for a password and, for a restricted\n"
    "account, locks Program Manager, DOS applications and WIN.INI's load= and run= lines down.\n"
    "The deskward program plays Windows on a machine directory: it makes machines from the\n"
    "built-in default machine, starts Windows on them and shows and edits their lock.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DESKWARD_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links come from dpkg-shlibdeps; the dialog's text is drawn
# in the 75-dpi bitmap fonts, which it reads from their Debian package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xfonts-75dpi")
include(CPack)
