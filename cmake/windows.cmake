# The Windows build, cross-compiled with mingw-w64 (scripts/windows.sh):
# programs linked statically, so that they import only the DLLs every
# Windows has. What ships them is cmake/windows_package.cmake.

# The compiler's runtime, libstdc++ and winpthread inside each program.
add_link_options(-static -static-libgcc -static-libstdc++)

# Each shipped program carries resources of its own (cmake/windows_package.cmake).
enable_language(RC)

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
# libzstd and libmicrohttpd built for Windows as static libraries
# (scripts/windows.sh), found under CMAKE_FIND_ROOT_PATH; FindMicroHTTPD
# adds Windows' sockets to what the static libmicrohttpd links.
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
