# The Debian package: `cpack -G DEB` in the build directory writes
# borvex_VERSION_ARCH.deb with everything `cmake --install` installs.

install(FILES
  ${PROJECT_SOURCE_DIR}/docs/man/borvex.1
  ${PROJECT_SOURCE_DIR}/docs/man/borvex-check.1
  ${PROJECT_SOURCE_DIR}/docs/man/borvex-sample.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME borvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Whoever builds the package for others names themselves here: -DBORVEX_MAINTAINER="Name <address>".
set(BORVEX_MAINTAINER "Borvex Display developers <borvex-dev@lists.borvex.org>" CACHE STRING
  "Maintainer named in the Debian package")
set(CPACK_PACKAGE_CONTACT "${BORVEX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop viewer for cell-simulation state dumps")
set(CPACK_PACKAGE_DESCRIPTION "borvex draws the frames of a simulation's state dump as lit, coloured \
spheres and steps through them one frame per HOME press. borvex-check tells what the viewer makes \
of a dump from the command line, borvex-sample writes a live sample dump, and the geometry toolkit \
comes with its headers and CMake package.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# Mesa's drivers are loaded at run time, so no library lookup finds them.
set(BORVEX_RUNTIME_DEPENDS "libglx-mesa0, libgl1-mesa-dri")
find_program(BORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BORVEX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${BORVEX_RUNTIME_DEPENDS})
else()
  # Without dpkg-dev to compute them, the libraries the viewer links.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libglut3.12 | freeglut3, libglu1-mesa | libglu1, libgl1, ${BORVEX_RUNTIME_DEPENDS}")
endif()

include(CPack)
