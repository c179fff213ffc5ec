# What `cmake --install` puts in place besides the programs (installed by
# statorium_program): the manual pages, the examples (with the service's
# example drop-ins), the service unit and the udev rules of the USB modules.
# `cpack -G DEB` packs the same tree plus /etc/statorium.conf (a conffile),
# the copyright file, the changelog, the lintian overrides and the
# maintainer scripts.

# Manual pages, compressed as distributions ship them.
find_program(GZIP gzip REQUIRED)
set(man_pages statorium.8 statorium.conf.5)
set(man_outputs "")
foreach(page IN LISTS man_pages)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/man/${page} > ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND man_outputs ${out})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})
# The single-driver programs share the program's page.
foreach(program statorium-hd44780 statorium-lcd2usb statorium-serdisplib statorium-serdisplib-usb)
  install(CODE "file(CREATE_LINK statorium.8.gz
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man8/${program}.8.gz\" SYMBOLIC)")
endforeach()

file(GLOB example_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.conf)
install(FILES ${example_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
file(GLOB dropin_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/systemd/*.conf)
install(FILES ${dropin_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/systemd)

# The unit directory of systemd's pkg-config file, taken relative to its
# prefix so that `--prefix P` installs below P.
find_package(PkgConfig QUIET)
set(unit_dir lib/systemd/system)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(systemd_unit_dir systemd systemdsystemunitdir)
  if(systemd_unit_dir)
    string(REGEX REPLACE "^/(usr/)?" "" unit_dir ${systemd_unit_dir})
  endif()
endif()
# The unit names the program by its installed path, so it is written at
# install time, when the prefix (`--prefix P`, or /usr in the package) is
# known.
install(CODE "
  set(STATORIUM_SBIN \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/statorium.service.in\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${unit_dir}/statorium.service\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${unit_dir}/statorium.service\")
")

# The USB modules' device nodes for the plugdev group and the seat's user.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-statorium.rules DESTINATION lib/udev/rules.d)

# Package-only files: never part of a plain `cmake --install`.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/statorium.conf DESTINATION /etc
        PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT package EXCLUDE_FROM_ALL)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME statorium COMPONENT package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME statorium)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "statorium developers <developers@statorium.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live system information on small external displays")
set(CPACK_PACKAGE_DESCRIPTION "statorium shows live system information (processor, memory, load, disks,
network, mail and more) on character LCD and VFD modules on the parallel
port, I2C, serial lines or USB, on graphic LCDs, network LED matrices and a
terminal window. One configuration file names the display, its driver, the
layout and the widgets.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package holds what `cmake --install` installs plus the package-only files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};statorium;ALL;/" "${CMAKE_BINARY_DIR};statorium;package;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://statorium.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides what dpkg-shlibdeps finds: the terminal library that the Curses
# driver loads by name (libncurses.so.6 is in libncurses6), the PNG library
# that the pictures load by name (libpng16.so.16 is in libpng16-16), the
# helpers of the maintainer scripts, and /bin/kill of the unit's ExecReload.
string(REGEX REPLACE "^lib(.+)\\.so\\.([0-9]+)$" "lib\\1\\2" ncurses_package ${STATORIUM_NCURSES_SONAME})
string(REGEX REPLACE "^lib(.+[0-9])\\.so\\.([0-9]+)$" "lib\\1-\\2" png_package ${STATORIUM_LIBPNG_SONAME})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ncurses_package}, ${png_package}, init-system-helpers (>= 1.54~), procps")
# Line editing at the prompt loads libedit when it is there; the mqtt
# plugin loads libmosquitto when a configuration asks for a broker.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libedit2, libmosquitto1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/prerm ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Without dpkg-shlibdeps (dpkg-dev) or file, cpack would make a package
# without its library dependencies that installs and cannot start: it
# stops instead, naming what to install.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_tools.cmake)
include(CPack)
