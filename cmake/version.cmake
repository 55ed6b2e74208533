# The project's one version, read from VERSION at the top of the tree, and
# the commit a build is made from, given to the code as a generated header:
#   #include "gauges_version.h"   GAUGES_VERSION "0.1.0", GAUGES_COMMIT "abc1234"
#
# The commit is read again at every build, not only at configure time, so a
# program never names a commit it was not built from. A tree that is not a
# git checkout (an exported archive) has no commit to read: GAUGE_COMMIT
# names it from outside (make release passes the one it exported), and
# without it the header says "none".
#
# Provides gauges_version: link it to get the header.
if(TARGET gauges_version)
  return()
endif()

set(GAUGE_COMMIT "" CACHE STRING "The commit the sources are from, when they are not a git checkout")
set(gauge_version_dir "${CMAKE_BINARY_DIR}/generated/version")
add_custom_target(gauges_version_header
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DVERSION=${PROJECT_VERSION}"
          "-DCOMMIT=${GAUGE_COMMIT}" "-DOUTPUT=${gauge_version_dir}/gauges_version.h"
          -P "${CMAKE_CURRENT_LIST_DIR}/version_header.cmake"
  BYPRODUCTS "${gauge_version_dir}/gauges_version.h"
  COMMENT "Version header"
  VERBATIM)
add_library(gauges_version INTERFACE)
target_include_directories(gauges_version INTERFACE "${gauge_version_dir}")
add_dependencies(gauges_version gauges_version_header)
