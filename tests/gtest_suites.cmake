# Read by ctest when it starts (a TEST_INCLUDE_FILES script): one ctest test
# per GoogleTest suite of a program that runs through an emulator, where a
# process per test would cost a start of the emulator per test. The suites
# are listed once per build of the program and kept beside it.
function(gtest_add_suites program emulator timeout)
  set(extra_args ${ARGN})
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
    add_test("${suite}" "${emulator}" "${program}" "--gtest_filter=${suite}.*" ${extra_args})
    set_tests_properties("${suite}" PROPERTIES TIMEOUT ${timeout})
  endforeach()
endfunction()
