# A test program that ran nothing must show as Skipped in ctest, not as
# Passed: these expressions (SKIP_REGULAR_EXPRESSION) match the end of the
# output of a run in which every case was skipped and none failed, and
# nothing else. ctest takes a match as Skipped whatever the exit status, so
# an expression must never match a run with a failure in it.

# GoogleTest: nothing passed, and the summary ends with the list of skipped
# cases (a failure would be listed after it).
set(ZVENOCAL_GTEST_ALL_SKIPPED
    "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
# node --test with the TAP reporter: its closing counts.
set(ZVENOCAL_TAP_ALL_SKIPPED "\n# pass 0\n# fail 0\n# cancelled 0\n# skipped [1-9][0-9]*\n")

# zvenocal_gtest(NAME [ARGS...]): the GoogleTest program NAME as a test.
function(zvenocal_gtest name)
  add_test(NAME ${name} COMMAND ${name} ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "${ZVENOCAL_GTEST_ALL_SKIPPED}")
endfunction()
