# borvex_public_headers(TARGET HEADER...): a library's public headers, which
# every other folder includes as <borvex/HEADER>, in the build tree as after
# installation. The build tree's include/borvex/ holds a one-line header for
# each that includes the source itself, so that a header is one file however
# it is reached (a library's own files include theirs by "HEADER"); the target
# gets that folder as its public include directory and nothing else. Private
# headers stay in the library's folder, out of every other target's way.
include_guard(GLOBAL)
include(GNUInstallDirs)

function(borvex_public_headers target)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/include)
  foreach(header IN LISTS ARGN)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "borvex_public_headers: ${target} has no header ${header}")
    endif()
    set(text "#include \"${source}\"\n")
    # Written only when it changes, so that a configure rebuilds nothing.
    set(forward ${include}/borvex/${header})
    if(EXISTS ${forward})
      file(READ ${forward} was)
    else()
      set(was "")
    endif()
    if(NOT was STREQUAL text)
      file(WRITE ${forward} "${text}")
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${include}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()
