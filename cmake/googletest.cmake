# GoogleTest built from Debian's sources, so that the same suite builds
# natively and for Windows.
set(GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
if(NOT EXISTS "${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
  message(STATUS "No GoogleTest sources in ${GOOGLETEST_SOURCE_DIR}: the test suite is left out")
  set(GAUGE_TESTS OFF)
  return()
endif()
set(GAUGE_TESTS ON)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
