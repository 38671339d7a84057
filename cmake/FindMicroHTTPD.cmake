# Finds libmicrohttpd, the HTTP server library borvex-serve stands on
# (Debian's libmicrohttpd-dev; for Windows, the one scripts/windows.sh
# builds), by its header and its library, without pkg-config.
#
#   MicroHTTPD_FOUND, MicroHTTPD_INCLUDE_DIR, MicroHTTPD_LIBRARY, MicroHTTPD_VERSION
#   MicroHTTPD::MicroHTTPD  the imported library
find_path(MicroHTTPD_INCLUDE_DIR microhttpd.h)
find_library(MicroHTTPD_LIBRARY NAMES microhttpd libmicrohttpd)

# MHD_VERSION 0x00097500 is 0.9.75.
if(MicroHTTPD_INCLUDE_DIR AND EXISTS ${MicroHTTPD_INCLUDE_DIR}/microhttpd.h)
  file(STRINGS ${MicroHTTPD_INCLUDE_DIR}/microhttpd.h version_line REGEX "^#define MHD_VERSION 0x[0-9a-fA-F]+")
  if(version_line MATCHES "0x([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])")
    math(EXPR major "0x${CMAKE_MATCH_1}")
    math(EXPR minor "0x${CMAKE_MATCH_2}")
    set(MicroHTTPD_VERSION "${major}.${minor}.${CMAKE_MATCH_3}")
  endif()
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MicroHTTPD REQUIRED_VARS MicroHTTPD_LIBRARY MicroHTTPD_INCLUDE_DIR
  VERSION_VAR MicroHTTPD_VERSION)

if(MicroHTTPD_FOUND AND NOT TARGET MicroHTTPD::MicroHTTPD)
  add_library(MicroHTTPD::MicroHTTPD UNKNOWN IMPORTED)
  set_target_properties(MicroHTTPD::MicroHTTPD PROPERTIES IMPORTED_LOCATION ${MicroHTTPD_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${MicroHTTPD_INCLUDE_DIR})
  # A static build for Windows needs the system's socket library beside it.
  if(WIN32)
    set_target_properties(MicroHTTPD::MicroHTTPD PROPERTIES INTERFACE_LINK_LIBRARIES ws2_32
      INTERFACE_COMPILE_DEFINITIONS MHD_W32LIB)
  endif()
endif()
mark_as_advanced(MicroHTTPD_INCLUDE_DIR MicroHTTPD_LIBRARY)
