# Read by ctest when it starts (a TEST_INCLUDE_FILES script): the suites of
# a GoogleTest program that runs through an emulator, as a few ctest tests,
# where a process per test would cost a start of the emulator per test
# (under wine on QEMU, about 0.7 s of processor time each). The suites are
# listed once per build of the program and kept beside it.
#
#   gtest_add_suites(PROGRAM EMULATOR TIMEOUT BATCHES N [SHARDS SUITE=N...]
#                    [GROUPS NAME=SUITE,SUITE...] [ARGS ARG...])
#
# A suite named in SHARDS is N ctest tests, "SUITE (K of N)", each running
# every Nth of its tests (GoogleTest's own sharding): the suites that start
# many processes of their own would otherwise be the run's long path while
# the other core has nothing left to do. They are given a cost, so that
# ctest starts them first even before it has timed a run. A group is one
# ctest test NAME running the suites named, so that a run can leave them out
# by that name. The other suites run as N tests, "Suites K of N", each a run
# of the suites next to each other in the program's order.
function(gtest_add_suites program emulator timeout)
  cmake_parse_arguments(PARSE_ARGV 3 suites "" "BATCHES" "SHARDS;GROUPS;ARGS")
  if(NOT suites_BATCHES GREATER 0)
    message(FATAL_ERROR "gtest_add_suites: BATCHES N wanted, N at least 1")
  endif()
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
  list(FILTER suites EXCLUDE REGEX "^DISABLED_")
  foreach(group IN LISTS suites_GROUPS)
    string(REGEX MATCH "^([^=]+)=(.+)$" matched "${group}")
    if(NOT matched)
      message(FATAL_ERROR "gtest_add_suites: \"${group}\" is no NAME=SUITE,SUITE...")
    endif()
    set(name "${CMAKE_MATCH_1}")
    string(REPLACE "," ";" members "${CMAKE_MATCH_2}")
    set(filter "")
    foreach(member IN LISTS members)
      list(FIND suites "${member}" at)
      if(at GREATER -1)
        list(REMOVE_AT suites ${at})
        list(APPEND filter "${member}.*")
      endif()
    endforeach()
    if(filter)
      list(JOIN filter ":" filter)
      add_test("${name}" "${emulator}" "${program}" "--gtest_filter=${filter}" ${extra_args})
      set_tests_properties("${name}" PROPERTIES TIMEOUT ${timeout})
    endif()
  endforeach()
  set(batched "")
  foreach(suite IN LISTS suites)
    if(NOT DEFINED shards_of_${suite})
      list(APPEND batched "${suite}")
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
  list(LENGTH batched total)
  if(total EQUAL 0)
    return()
  endif()
  set(count ${suites_BATCHES})
  if(count GREATER total)
    set(count ${total})
  endif()
  # Batch K holds the suites from K*total/count up to (K+1)*total/count.
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    math(EXPR first "${index} * ${total} / ${count}")
    math(EXPR end "(${index} + 1) * ${total} / ${count}")
    math(EXPR length "${end} - ${first}")
    list(SUBLIST batched ${first} ${length} members)
    list(TRANSFORM members APPEND ".*")
    list(JOIN members ":" filter)
    math(EXPR number "${index} + 1")
    set(name "Suites ${number} of ${count}")
    add_test("${name}" "${emulator}" "${program}" "--gtest_filter=${filter}" ${extra_args})
    set_tests_properties("${name}" PROPERTIES TIMEOUT ${timeout})
  endforeach()
endfunction()
