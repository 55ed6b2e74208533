# Writes the version header (cmake -P, at each build; see version.cmake),
# touching it only when its text changes, so that nothing is compiled again
# for an unchanged commit.
#   -DSOURCE_DIR= -DVERSION= -DCOMMIT= -DOUTPUT=
set(commit "${COMMIT}")
set(changes 0)
if(commit STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top RESULT_VARIABLE not_git OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Only a checkout of this tree itself: an exported tree unpacked inside
    # some other repository must not take that one's commit.
    if(NOT not_git)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" source)
    endif()
    if(NOT not_git AND top STREQUAL source)
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                      OUTPUT_VARIABLE dirty OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT dirty STREQUAL "")
        set(changes 1)
      endif()
    endif()
  endif()
endif()
if(commit STREQUAL "")
  set(commit "none")
endif()
set(text "// Made by cmake/version_header.cmake at each build; not to be edited.
#pragma once

#define GAUGES_VERSION \"${VERSION}\"
// The commit's short hash, or \"none\" when the sources were not a git checkout.
#define GAUGES_COMMIT \"${commit}\"
// 1 when the checkout had changes that are not committed.
#define GAUGES_COMMIT_CHANGED ${changes}
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
