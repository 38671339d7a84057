# Fails when a test of the build directory BUILD_DIR has no TIMEOUT of its
# own, naming each: a test without one that hangs stalls the whole suite
# until CI gives up on it.
#
# usage: cmake -DCTEST=<ctest> -DBUILD_DIR=<dir> -P time_limits.cmake
execute_process(COMMAND ${CTEST} --show-only=json-v1
  WORKING_DIRECTORY ${BUILD_DIR}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed (${status})")
endif()

string(JSON count LENGTH "${listing}" tests)
if(count EQUAL 0)
  message(FATAL_ERROR "no tests listed")
endif()
set(missing "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${listing}" tests ${i} name)
  string(JSON properties ERROR_VARIABLE none GET "${listing}" tests ${i} properties)
  set(limit "")
  if(NOT none)
    string(JSON property_count LENGTH "${properties}")
    if(property_count GREATER 0)
      math(EXPR property_last "${property_count} - 1")
      foreach(k RANGE ${property_last})
        string(JSON property GET "${properties}" ${k} name)
        if(property STREQUAL "TIMEOUT")
          string(JSON limit GET "${properties}" ${k} value)
        endif()
      endforeach()
    endif()
  endif()
  if(limit STREQUAL "" OR limit LESS_EQUAL 0)
    list(APPEND missing ${name})
  endif()
endforeach()
list(LENGTH missing missing_count)
if(missing_count GREATER 0)
  list(JOIN missing "\n  " names)
  message(FATAL_ERROR "${missing_count} of ${count} tests have no TIMEOUT:\n  ${names}")
endif()
message(STATUS "all ${count} tests have a TIMEOUT")
