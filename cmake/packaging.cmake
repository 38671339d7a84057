# The Debian package: `cpack -G DEB` in the build directory writes
# borvex_VERSION_ARCH.deb with everything `cmake --install` installs, made to
# pass lintian: stripped programs, gzipped man pages and changelog, a
# copyright file, a desktop entry, the library in the multiarch directory.

# Whoever builds the package for others is its maintainer. As Debian's own
# tools do, it is taken from DEBFULLNAME and DEBEMAIL, then from git's
# user.name and user.email; -DBORVEX_MAINTAINER="Name <address>" overrides both.
set(borvex_maintainer_default "")
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(borvex_maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} config user.name WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} config user.email WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(git_name AND git_email)
      set(borvex_maintainer_default "${git_name} <${git_email}>")
    endif()
  endif()
endif()
set(borvex_maintainer_form "^[^<>]+ <[^<> ]+@[^<> ]+>$")
# A name or address from the environment that is not in Debian's form is no
# reason to refuse to configure: the project's own stands in, and says so.
if(borvex_maintainer_default AND NOT borvex_maintainer_default MATCHES "${borvex_maintainer_form}")
  message(STATUS "package maintainer: \"${borvex_maintainer_default}\" is not \"Name <address>\"; "
                 "using the project's (set -DBORVEX_MAINTAINER to name yourself)")
  set(borvex_maintainer_default "")
endif()
if(NOT borvex_maintainer_default)
  set(borvex_maintainer_default "Borvex Display developers <borvex-dev@lists.borvex.org>")
endif()
set(BORVEX_MAINTAINER "${borvex_maintainer_default}" CACHE STRING
  "Maintainer named in the Debian package, \"Name <address>\"")
if(NOT BORVEX_MAINTAINER MATCHES "${borvex_maintainer_form}")
  message(FATAL_ERROR "BORVEX_MAINTAINER must read \"Name <address>\", not \"${BORVEX_MAINTAINER}\"")
endif()

# Man pages and the changelog gzipped as Debian wants them: at the highest
# level, without a time stamp, so that two builds give the same bytes.
find_program(BORVEX_GZIP gzip REQUIRED)
set(borvex_doc_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${borvex_doc_dir}/changelog @ONLY)
set(borvex_gzipped "")
foreach(page borvex.1 borvex-check.1 borvex-render.1 borvex-export.1 borvex-serve.1 borvex-sample.1)
  add_custom_command(OUTPUT ${borvex_doc_dir}/${page}.gz
    COMMAND ${BORVEX_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/man/${page} > ${borvex_doc_dir}/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}
    VERBATIM)
  list(APPEND borvex_gzipped ${borvex_doc_dir}/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${borvex_doc_dir}/changelog.gz
  COMMAND ${BORVEX_GZIP} -9 -n -c ${borvex_doc_dir}/changelog > ${borvex_doc_dir}/changelog.gz
  DEPENDS ${borvex_doc_dir}/changelog
  VERBATIM)
add_custom_target(borvex_docs ALL DEPENDS ${borvex_gzipped} ${borvex_doc_dir}/changelog.gz)

install(FILES ${borvex_gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${borvex_doc_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/borvex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(CPACK_PACKAGE_NAME borvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${BORVEX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BORVEX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the state dumps of cell simulations")
# The text under the summary line, in Debian's form: lines under 80
# characters, paragraphs parted by a lone dot.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Borvex Display draws each frame of a simulation's state dump as lit,
coloured spheres in a slowly turning cluster, steps through the frames one
press of HOME at a time, and follows the dump while the simulation writes it.
.
The package also holds borvex-check, which tells what the viewer makes of a
dump, borvex-render, which draws a dump's frames into PNG files or a movie
with no display, borvex-export, which writes a dump's frames for ParaView,
OVITO, ASE and pandas, borvex-sample, a small simulation that writes a live
sample dump, and the geometry toolkit's static library, headers and CMake
package.")
if(BORVEX_PYTHON)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "
.
With them comes the Python module borvex, which reads dumps into numpy
arrays through the same reader, for notebooks and analysis scripts.")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)

# Mesa's drivers are loaded at run time, so no library lookup finds them.
set(BORVEX_RUNTIME_DEPENDS "libglx-mesa0, libgl1-mesa-dri")
# The Python module fits the python3 it was built for, and hands out numpy arrays.
if(BORVEX_PYTHON)
  math(EXPR borvex_python_next "${Python3_VERSION_MINOR} + 1")
  string(APPEND BORVEX_RUNTIME_DEPENDS ", python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), "
    "python3 (<< ${Python3_VERSION_MAJOR}.${borvex_python_next}), python3-numpy")
endif()
find_program(BORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BORVEX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${BORVEX_RUNTIME_DEPENDS})
else()
  # Without dpkg-dev to compute them, the libraries the programs link.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libglut3.12 | freeglut3, libglu1-mesa | libglu1, libgl1, libosmesa6, libpng16-16, zlib1g, libzstd1, libmicrohttpd12, ${BORVEX_RUNTIME_DEPENDS}")
endif()

include(CPack)
