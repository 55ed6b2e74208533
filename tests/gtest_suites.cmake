# Read by ctest when it starts (a TEST_INCLUDE_FILES script): one ctest test
# per GoogleTest suite of a program that runs through an emulator, where a
# process per test would cost a start of the emulator per test. The suites
# are listed once per build of the program and kept beside it.
#
#   gtest_add_suites(PROGRAM EMULATOR TIMEOUT [SHARDS SUITE=N...] [ARGS ARG...])
#
# A suite named in SHARDS is N ctest tests, "SUITE (K of N)", each running
# every Nth of its tests (GoogleTest's own sharding): the suites that start
# many processes of their own would otherwise be the run's long path while
# the other core has nothing left to do. They are given a cost, so that
# ctest starts them first even before it has timed a run.
function(gtest_add_suites program emulator timeout)
  cmake_parse_arguments(PARSE_ARGV 3 suites "" "" "SHARDS;ARGS")
  set(extra_args ${suites_ARGS})
  foreach(shard IN LISTS suites_SHARDS)
    string(REGEX MATCH "^([^=]+)=([0-9]+)$" matched "${shard}")
    if(NOT matched)
      message(FATAL_ERROR "gtest_add_suites: \"${shard}\" is no SUITE=N")
    endif()
    set(shards_of_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()
  set(listing "${program}.suites")
  if(NOT EXISTS "${listing}" OR "${program}" IS_NEWER_THAN "${listing}")
    execute_process(COMMAND "${emulator}" "${program}" --gtest_list_tests
      OUTPUT_VARIABLE output RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      # A test that fails and says why, rather than no test at all.
      add_test(gauge_tests_not_listed "${CMAKE_COMMAND}" -E echo
        "${program} --gtest_list_tests failed (${result}): ${errors}")
      set_tests_properties(gauge_tests_not_listed PROPERTIES FAIL_REGULAR_EXPRESSION ".")
      return()
    endif()
    string(REPLACE "\r" "" output "${output}")
    string(REPLACE "\n" ";" lines "${output}")
    set(suites "")
    foreach(line IN LISTS lines)
      # A suite's line starts at the margin and ends its name with a dot; its
      # tests follow, indented.
      if(line MATCHES "^([^ #][^ ]*)\\.")
        list(APPEND suites "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    file(WRITE "${listing}" "${suites}")
  endif()
  file(READ "${listing}" suites)
  foreach(suite IN LISTS suites)
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    if(NOT DEFINED shards_of_${suite})
      add_test("${suite}" "${emulator}" "${program}" "--gtest_filter=${suite}.*" ${extra_args})
      set_tests_properties("${suite}" PROPERTIES TIMEOUT ${timeout})
      continue()
    endif()
    set(count ${shards_of_${suite}})
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(name "${suite} (${number} of ${count})")
      add_test("${name}" "${emulator}" "${program}" "--gtest_filter=${suite}.*" ${extra_args})
      set_tests_properties("${name}" PROPERTIES TIMEOUT ${timeout} COST 1000
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${count};GTEST_SHARD_INDEX=${index}")
    endforeach()
  endforeach()
endfunction()
