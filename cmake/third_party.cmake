# Sources we build but do not write, taken from Debian's source packages by a
# script under tools/ into the build tree when they are not there yet.
#
#   gauge_fetch_source(DIR FILE SCRIPT)
#
# runs tools/SCRIPT DIR unless DIR/FILE exists, and stops the configure with
# a clear message when the file is still missing.
include_guard(GLOBAL)

function(gauge_fetch_source dir file script)
  if(EXISTS "${dir}/${file}")
    return()
  endif()
  execute_process(COMMAND sh "${PROJECT_SOURCE_DIR}/tools/${script}" "${dir}" RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0 OR NOT EXISTS "${dir}/${file}")
    message(FATAL_ERROR "${file} is missing in ${dir}; run tools/${script}")
  endif()
endfunction()
