# Installing and packaging: `cmake --install <build>` puts the program and its menu entry under
# the prefix (DESTDIR respected), and `cpack -G DEB` in the build folder makes a Debian package
# of the same files under /usr. Tests, benchmarks and the simulated meter stay in the source tree.
include(GNUInstallDirs)

# Installing and packaging take the program as it was built, and do not first build the tests and
# benchmarks (minutes) that `make install` and `cpack` would otherwise bring up to date.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(TARGET zmtx-logger)
  install(TARGETS zmtx-logger RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zmtx-logger.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Whoever builds a package for others names themselves here:
#   cmake -B build -DZMTX_PACKAGE_MAINTAINER="Name <address>"
set(ZMTX_PACKAGE_MAINTAINER "Tarv zmtx-logger maintainers <zmtx-logger@tarv.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zmtx-logger)
set(CPACK_PACKAGE_VENDOR "Tarv")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remote display and data logger for a three-phase energy meter")
set(CPACK_PACKAGE_DESCRIPTION
  "zmtx-logger shows the measurements of one three-phase energy meter of the ZMTx family live in \
a GTK 2 window and writes them to tab-separated daily files under the user's Documents folder. \
It talks to the meter as a Modbus TCP client or as a Modbus RTU master on a serial port, \
identifies the model (ZMT3 with up to four QX modules, or ZMT1), draws a history graph, sends \
manual Modbus requests and relay commands, and connects again by itself after a communication \
loss.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZMTX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Depends come from the libraries the executable links (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# The install tree and the package, checked as a user gets them.
add_test(NAME packaging_install_tree
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/install_tree.sh ${CMAKE_BINARY_DIR})
add_test(NAME packaging_deb
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/deb_package.sh ${CMAKE_BINARY_DIR}
    ${PROJECT_VERSION})
# Both install from the build folder, which keeps one install manifest.
set_tests_properties(packaging_install_tree packaging_deb PROPERTIES
  LABELS packaging SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK install_from_build)
