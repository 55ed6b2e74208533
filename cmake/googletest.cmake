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
# The suite's own code, the framework's included, is compiled to build fast,
# not to run fast: its optimisation took about half of each test file's
# compile time (8.9 s of host_check_test.cpp at -O2 -g, 5.4 s at -Og; 7.5
# against 3.9 s for Windows; 11.4 against 5.3 s at -O0 under the sanitizers,
# where clang's -O1 saved nothing), and it runs little more than the calls it
# makes. What it tests, the host's library and the modules, keeps the build's
# optimisation.
set(GAUGE_SUITE_OPTIMIZATION $<IF:$<CXX_COMPILER_ID:Clang>,-O0,-Og>)
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE ${GAUGE_SUITE_OPTIMIZATION})
endforeach()
