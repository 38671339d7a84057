cmake_minimum_required(VERSION 3.20)
# Writes OUT_DIR/NAME.zip holding the folder NAME: PROGRAMS ('|'-separated),
# their pages from MAN_DIR as text in their Windows words through GROFF,
# README with VERSION filled in, LICENSE as LICENSE.txt, and the files of
# LICENCES ('|'-separated, each named for its library) in licences.
# Text files get CR LF line ends, for the editors of Windows.
set(stage ${OUT_DIR}/zip/${NAME})
file(REMOVE_RECURSE ${OUT_DIR}/zip)
file(MAKE_DIRECTORY ${stage}/man)

string(REPLACE "|" ";" programs "${PROGRAMS}")
file(COPY ${programs} DESTINATION ${stage})

# The manual page of each program shipped, and no other.
foreach(program IN LISTS programs)
  get_filename_component(name ${program} NAME_WE)
  set(page ${MAN_DIR}/${name}.1)
  # Plain text without the terminal's overstrikes for bold and underline,
  # in the page's words for Windows.
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rwindows=1 ${page}
    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff on ${page}: ${errors}")
  endif()
  file(WRITE ${stage}/man/${name}.txt "${text}")
endforeach()

file(READ ${README} readme)
string(REPLACE "@VERSION@" "${VERSION}" readme "${readme}")
file(WRITE ${stage}/README.txt "${readme}")
configure_file(${LICENSE} ${stage}/LICENSE.txt COPYONLY)
if(LICENCES)
  string(REPLACE "|" ";" licences "${LICENCES}")
  file(COPY ${licences} DESTINATION ${stage}/licences)
endif()

file(GLOB_RECURSE texts ${stage}/*.txt)
foreach(text_file IN LISTS texts)
  file(READ ${text_file} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${text_file} "${text}")
endforeach()

file(REMOVE ${OUT_DIR}/${NAME}.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT_DIR}/${NAME}.zip --format=zip ${NAME}
  WORKING_DIRECTORY ${OUT_DIR}/zip RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write ${OUT_DIR}/${NAME}.zip")
endif()
