# What the Windows build ships, read once every program's folder is: each
# program with its resources and without debug sections, in
# build/windows/borvex-VERSION-win64.zip and in the installer
# build/windows/borvex-VERSION-win64-setup.exe (CPack's NSIS generator).

# The programs shipped, in the zip and the installer alike. A program joins
# both by its name here and a description for its version resource.
set(BORVEX_WINDOWS_PROGRAMS borvex borvex-check borvex-sample borvex-serve)
if(TARGET borvex-export)
  list(APPEND BORVEX_WINDOWS_PROGRAMS borvex-export)
endif()
set(BORVEX_DESCRIPTION_borvex "Borvex Display viewer")
set(BORVEX_DESCRIPTION_borvex-check "Borvex Display dump inspector")
set(BORVEX_DESCRIPTION_borvex-sample "Borvex Display sample simulation")
set(BORVEX_DESCRIPTION_borvex-export "Borvex Display dump exporter")
set(BORVEX_DESCRIPTION_borvex-serve "Borvex Display web server")

set(BORVEX_WINDOWS_ICON ${PROJECT_SOURCE_DIR}/windows/borvex.ico)
# FILEVERSION wants four numbers; the fourth, a build number, is always 0.
string(REPLACE "." "," BORVEX_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(BORVEX_RC_MANIFEST ${PROJECT_SOURCE_DIR}/windows/utf8.manifest)
set(BORVEX_RC_ICON ${BORVEX_WINDOWS_ICON})
set(BORVEX_WINDOWS_PROGRAM_FILES "")
foreach(program IN LISTS BORVEX_WINDOWS_PROGRAMS)
  if(NOT DEFINED BORVEX_DESCRIPTION_${program})
    message(FATAL_ERROR "cmake/windows_package.cmake: ${program} has no description for its version resource")
  endif()
  set(BORVEX_RC_PROGRAM ${program})
  set(BORVEX_RC_DESCRIPTION "${BORVEX_DESCRIPTION_${program}}")
  set(rc ${CMAKE_BINARY_DIR}/resources/${program}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/windows/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${BORVEX_RC_MANIFEST};${BORVEX_RC_ICON}")
  target_sources(${program} PRIVATE ${rc})
  # Users get the programs without their debug sections.
  target_link_options(${program} PRIVATE -s)
  list(APPEND BORVEX_WINDOWS_PROGRAM_FILES $<TARGET_FILE:${program}>)
endforeach()

# build/windows/borvex-VERSION-win64.zip: the programs, the manual pages as
# text, a README for Windows users, the licence and, in licences\, those of
# the libraries the programs hold (scripts/windows.sh gives them), with
# Windows line ends.
find_program(BORVEX_GROFF groff REQUIRED)
set(BORVEX_WINDOWS_LICENCES "" CACHE STRING "The licences of the libraries linked into the Windows programs, one file each")
string(JOIN "|" borvex_licence_arg ${BORVEX_WINDOWS_LICENCES})
set(BORVEX_ZIP_NAME borvex-${PROJECT_VERSION}-win64)
set(BORVEX_ZIP_STAGE ${CMAKE_BINARY_DIR}/zip/${BORVEX_ZIP_NAME})
string(JOIN "|" borvex_program_arg ${BORVEX_WINDOWS_PROGRAM_FILES})
add_custom_target(windows_zip ALL
  COMMAND ${CMAKE_COMMAND}
    -DNAME=${BORVEX_ZIP_NAME}
    -DOUT_DIR=${CMAKE_BINARY_DIR}
    -DPROGRAMS=${borvex_program_arg}
    -DMAN_DIR=${PROJECT_SOURCE_DIR}/docs/man
    -DREADME=${PROJECT_SOURCE_DIR}/windows/README.txt
    -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
    -DLICENCES=${borvex_licence_arg}
    -DVERSION=${PROJECT_VERSION}
    -DGROFF=${BORVEX_GROFF}
    -P ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake
  COMMENT "Packing ${BORVEX_ZIP_NAME}.zip"
  VERBATIM)
add_dependencies(windows_zip ${BORVEX_WINDOWS_PROGRAMS})

# The installer holds what the zip holds, the programs in bin (the folder
# the PATH option adds), and installs for all users into Program Files: a
# Start-menu folder with the viewer, the web server, the README, the licence
# and the uninstaller, and an entry in Apps. Only the component "windows" goes in.
install(TARGETS ${BORVEX_WINDOWS_PROGRAMS} RUNTIME DESTINATION bin COMPONENT windows)
install(FILES ${BORVEX_ZIP_STAGE}/README.txt ${BORVEX_ZIP_STAGE}/LICENSE.txt DESTINATION . COMPONENT windows)
install(DIRECTORY ${BORVEX_ZIP_STAGE}/man DESTINATION . COMPONENT windows)
if(BORVEX_WINDOWS_LICENCES)
  install(DIRECTORY ${BORVEX_ZIP_STAGE}/licences DESTINATION . COMPONENT windows)
endif()

find_program(BORVEX_MAKENSIS makensis REQUIRED)
set(CPACK_GENERATOR NSIS)
# The values below reach CPack as written, quotes and backslashes included.
set(CPACK_VERBATIM_VARIABLES TRUE)
set(CPACK_NSIS_EXECUTABLE ${BORVEX_MAKENSIS})
# A 64-bit installer: a 32-bit one would write to the 32-bit registry view
# and Program Files (x86). The Start-menu folder is named for the product,
# whatever its version.
set(CPACK_NSIS_DEFINES "Target amd64-unicode\n!define MUI_STARTMENUPAGE_DEFAULTFOLDER \"Borvex Display\"\n!include FileFunc.nsh")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};borvex;windows;/")
set(CPACK_PACKAGE_NAME "Borvex Display")
set(CPACK_PACKAGE_VENDOR "The Borvex Display authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the state dumps of cell simulations")
set(BORVEX_SETUP_NAME ${BORVEX_ZIP_NAME}-setup)
set(CPACK_PACKAGE_FILE_NAME ${BORVEX_SETUP_NAME})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Borvex Display")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Borvex Display")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "Borvex Display ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "Borvex Display ${PROJECT_VERSION}")
set(CPACK_NSIS_MUI_ICON ${BORVEX_WINDOWS_ICON})
set(CPACK_NSIS_MUI_UNIICON ${BORVEX_WINDOWS_ICON})
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\borvex.exe")
set(CPACK_PACKAGE_EXECUTABLES borvex "Borvex Display")
set(CPACK_NSIS_MENU_LINKS README.txt README LICENSE.txt Licence)
# The options page offers the install folder for PATH; it is left out unless asked.
set(CPACK_NSIS_MODIFY_PATH ON)
# A silent install, which shows no page, takes that choice from its command
# line: /PATH=ALL for every user's PATH, /PATH=USER for the installing
# user's. The uninstaller takes the folder out of the PATH it went into.
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS [=[
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PATH=" $R1
  StrCmp $R1 "ALL" borvex_path_all
  StrCmp $R1 "USER" borvex_path_user borvex_path_done
  borvex_path_all:
    !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" "Field 2" "State" "0"
    !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" "Field 3" "State" "1"
    Goto borvex_path_done
  borvex_path_user:
    !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" "Field 2" "State" "0"
    !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" "Field 4" "State" "1"
  borvex_path_done:]=])
# Installing over an older version uninstalls it first.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The uninstaller removes the key for this product under the authors' own;
# the authors' key, left empty, goes too.
set(CPACK_NSIS_DELETE_ICONS_EXTRA "DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"")
# The web server's entry starts it on the viewer's dump and opens the default
# browser on its page; its console window shows the address, and closing it
# stops the server. CPACK_PACKAGE_EXECUTABLES makes entries without arguments.
set(BORVEX_SERVE_LINK "Borvex Serve.lnk")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  "  CreateShortCut \"$SMPROGRAMS\\$STARTMENU_FOLDER\\${BORVEX_SERVE_LINK}\" \"$INSTDIR\\bin\\borvex-serve.exe\" \"--open\"")
string(APPEND CPACK_NSIS_DELETE_ICONS_EXTRA "\n  Delete \"$SMPROGRAMS\\$MUI_TEMP\\${BORVEX_SERVE_LINK}\"")
include(CPack)

# Left out of all: CPack builds all before it installs, and would start itself
# again. scripts/windows.sh builds it after all.
set(BORVEX_SETUP ${CMAKE_BINARY_DIR}/${BORVEX_SETUP_NAME}.exe)
add_custom_target(windows_installer
  COMMAND ${CMAKE_CPACK_COMMAND} -G NSIS --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  COMMENT "Making ${BORVEX_SETUP_NAME}.exe"
  VERBATIM)
add_dependencies(windows_installer windows_zip ${BORVEX_WINDOWS_PROGRAMS})
