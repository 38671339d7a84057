# The Windows build, cross-compiled with mingw-w64 (scripts/windows.sh):
# programs linked statically, so that they import only the DLLs every
# Windows has, and the zip that ships them.

# The compiler's runtime, libstdc++ and winpthread inside each program.
add_link_options(-static -static-libgcc -static-libstdc++)

# Each shipped program carries a manifest that makes UTF-8 its code page, so
# that paths from its command line and BORVEX_DUMP reach the reader in UTF-8.
enable_language(RC)
function(borvex_windows_manifests)
  foreach(program borvex borvex-check borvex-export borvex-sample)
    target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/windows/utf8.rc)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL borvex_windows_manifests)

# Header-only libraries are the same for every target, and Debian has them
# for Linux only: each one's folder is linked into BORVEX_HOST_HEADERS, so
# that no other Linux header comes on a Windows include path.
set(BORVEX_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
function(borvex_host_headers folder header)
  find_path(BORVEX_HOST_${folder} ${folder}/${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  if(BORVEX_HOST_${folder})
    file(MAKE_DIRECTORY ${BORVEX_HOST_HEADERS})
    file(CREATE_LINK ${BORVEX_HOST_${folder}}/${folder} ${BORVEX_HOST_HEADERS}/${folder} SYMBOLIC)
  endif()
endfunction()

# The dump reader parses with fast_float on Windows too, as on Linux.
borvex_host_headers(fast_float fast_float.h)
if(BORVEX_HOST_fast_float)
  set(FAST_FLOAT_INCLUDE_DIR ${BORVEX_HOST_HEADERS} CACHE PATH "fast_float for the Windows build")
endif()

# zlib from Debian's mingw-w64 package, linked in rather than as zlib1.dll;
# libzstd built for Windows as a static library (scripts/windows.sh).
set(ZLIB_USE_STATIC_LIBS ON)

# freeglut built for Windows as a static library, as GLUT::GLUT. Its own
# install has no GL/glut.h, so a one-line one that includes GL/freeglut.h
# comes first on the include path. Giving FindGLUT the same files keeps its
# own search from finding the Linux library or freeglut's import library.
find_package(FreeGLUT CONFIG REQUIRED)
get_target_property(BORVEX_FREEGLUT_LIBRARY FreeGLUT::freeglut_static IMPORTED_LOCATION_RELEASE)
set(GLUT_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/windows/include CACHE PATH "GL/glut.h for the Windows build")
set(GLUT_glut_LIBRARY_RELEASE ${BORVEX_FREEGLUT_LIBRARY} CACHE FILEPATH "freeglut, static, for Windows")
add_library(GLUT::GLUT INTERFACE IMPORTED GLOBAL)
target_include_directories(GLUT::GLUT INTERFACE ${GLUT_INCLUDE_DIR})
target_link_libraries(GLUT::GLUT INTERFACE FreeGLUT::freeglut_static)

# build/windows/borvex-VERSION-win64.zip: the four programs, the manual
# pages as text, a README for Windows users and the licence, with Windows
# line ends.
find_program(BORVEX_GROFF groff REQUIRED)
set(BORVEX_ZIP_NAME borvex-${PROJECT_VERSION}-win64)
add_custom_target(windows_zip ALL
  COMMAND ${CMAKE_COMMAND}
    -DNAME=${BORVEX_ZIP_NAME}
    -DOUT_DIR=${CMAKE_BINARY_DIR}
    -DPROGRAMS=$<TARGET_FILE:borvex>|$<TARGET_FILE:borvex-check>|$<TARGET_FILE:borvex-export>|$<TARGET_FILE:borvex-sample>
    -DMAN_DIR=${PROJECT_SOURCE_DIR}/docs/man
    -DREADME=${PROJECT_SOURCE_DIR}/windows/README.txt
    -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
    -DVERSION=${PROJECT_VERSION}
    -DGROFF=${BORVEX_GROFF}
    -P ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake
  DEPENDS borvex borvex-check borvex-export borvex-sample
  COMMENT "Packing ${BORVEX_ZIP_NAME}.zip"
  VERBATIM)
