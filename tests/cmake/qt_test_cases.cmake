# Run after a QtTest executable is built (cmake -P): asks it for its test functions and writes
# OUT, a CTest file with one test per function, so ctest runs, reports and reruns each case on its
# own. Without a list (the executable does not start), the whole executable is one test, so a
# failure is never lost.
#   EXE  the executable        NAME  the test name prefix   OUT  the CTest file to write
#   ENV  |-list of VAR=value   LABELS  |-list              TIMEOUT, PROCESSORS
string(REPLACE "|" ";" ENV "${ENV}")
string(REPLACE "|" ";" LABELS "${LABELS}")
set(env_args "")
foreach(e ${ENV})
  list(APPEND env_args "${e}")
endforeach()
# Listing runs nothing of the tests; leak checks of a sanitizer build are of no use here.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env_args} ASAN_OPTIONS=detect_leaks=0 "${EXE}" -functions
  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_QUIET TIMEOUT 60)

# A case that was skipped whole (no row of it passed: the totals count only initTestCase and
# cleanupTestCase) shows as skipped in ctest's summary, not as passed.
set(skipped "Totals: [012] passed, 0 failed, [1-9][0-9]* skipped")
# Quoted but not escaped: in the CTest file a ";" separates the list's items, one variable or
# label each.
set(props "ENVIRONMENT \"${ENV}\" TIMEOUT ${TIMEOUT} LABELS \"${LABELS}\"")
string(APPEND props " SKIP_REGULAR_EXPRESSION \"${skipped}\"")
if(PROCESSORS)
  string(APPEND props " PROCESSORS ${PROCESSORS}")
endif()

set(cases "")
if(result EQUAL 0)
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line ${lines})
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
      list(APPEND cases "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

set(text "")
if(cases)
  foreach(c ${cases})
    string(APPEND text "add_test(\"${NAME}.${c}\" \"${EXE}\" \"${c}\")\n")
    string(APPEND text "set_tests_properties(\"${NAME}.${c}\" PROPERTIES ${props})\n")
  endforeach()
else()
  string(APPEND text "add_test(\"${NAME}\" \"${EXE}\")\n")
  string(APPEND text "set_tests_properties(\"${NAME}\" PROPERTIES ${props})\n")
endif()
file(WRITE "${OUT}" "${text}")
