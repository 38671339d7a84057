# Finds libmicrohttpd, the C library the web server answers HTTP with:
# Debian's libmicrohttpd-dev on Linux; on Windows the static library that
# scripts/windows.sh builds (its prefix is on CMAKE_FIND_ROOT_PATH).
# Gives MicroHTTPD_FOUND, MicroHTTPD_VERSION and the target MicroHTTPD::MicroHTTPD.
# MicroHTTPD_INCLUDE_DIR and MicroHTTPD_LIBRARY, set beforehand, are taken as they are.

find_path(MicroHTTPD_INCLUDE_DIR microhttpd.h)
# On Windows the static library alone: an import library would want the DLL beside the program.
if(WIN32)
  find_library(MicroHTTPD_LIBRARY NAMES libmicrohttpd.a microhttpd)
else()
  find_library(MicroHTTPD_LIBRARY NAMES microhttpd)
endif()

# The header says its version in hexadecimal digits read as decimal ones, 0x00097500 for 0.9.75.
if(MicroHTTPD_INCLUDE_DIR AND EXISTS ${MicroHTTPD_INCLUDE_DIR}/microhttpd.h)
  file(STRINGS ${MicroHTTPD_INCLUDE_DIR}/microhttpd.h version_line REGEX "^#define MHD_VERSION 0x[0-9a-fA-F]+")
  if(version_line MATCHES "0x([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])")
    set(MicroHTTPD_VERSION ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
    string(REGEX REPLACE "(^|[.])0([0-9])" "\\1\\2" MicroHTTPD_VERSION ${MicroHTTPD_VERSION})
  endif()
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MicroHTTPD REQUIRED_VARS MicroHTTPD_LIBRARY MicroHTTPD_INCLUDE_DIR
  VERSION_VAR MicroHTTPD_VERSION)
mark_as_advanced(MicroHTTPD_INCLUDE_DIR MicroHTTPD_LIBRARY)

if(MicroHTTPD_FOUND AND NOT TARGET MicroHTTPD::MicroHTTPD)
  add_library(MicroHTTPD::MicroHTTPD UNKNOWN IMPORTED)
  set_target_properties(MicroHTTPD::MicroHTTPD PROPERTIES IMPORTED_LOCATION ${MicroHTTPD_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${MicroHTTPD_INCLUDE_DIR})
  # The static library on Windows stands on Windows' sockets.
  if(WIN32)
    set_property(TARGET MicroHTTPD::MicroHTTPD APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32)
  endif()
endif()
