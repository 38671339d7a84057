# Runs as a CTest script: install the geometry component from BUILD_DIR into a
# fresh prefix under WORK_DIR, then configure, build and run the project in
# SOURCE_DIR against that prefix alone.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
if(NOT CONFIG)
  set(CONFIG Release)
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
          --component geometry --config ${CONFIG}
  COMMAND_ERROR_IS_FATAL ANY)

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G "${GENERATOR}"
          -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
          -DCMAKE_BUILD_TYPE=${CONFIG}
          -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
          -DCMAKE_CXX_FLAGS=${CXX_FLAGS}
          -DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}
          -DCMAKE_PREFIX_PATH=${prefix}
          -DBORVEX_VERSION=${VERSION}
          -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
          -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
  COMMAND_ERROR_IS_FATAL ANY)

# A package left in some other prefix must not stand in for the fresh one.
file(STRINGS ${build}/CMakeCache.txt found_dir REGEX "^borvex_geometry_DIR:")
string(FIND "${found_dir}" "${prefix}/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "found the package outside ${prefix}: ${found_dir}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${build} --config ${CONFIG}
  COMMAND_ERROR_IS_FATAL ANY)

file(GLOB_RECURSE consumer_exe ${build}/geometry_consumer ${build}/geometry_consumer.exe)
if(NOT consumer_exe)
  message(FATAL_ERROR "geometry_consumer was not built under ${build}")
endif()
list(GET consumer_exe 0 consumer_exe)
execute_process(COMMAND ${consumer_exe} COMMAND_ERROR_IS_FATAL ANY)
