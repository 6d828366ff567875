# Read by ctest after the discovered tests: the tests that start the program itself take turns, because
# the program runs only once per machine (its single-instance lock).
set_tests_properties(
  "AppE2E.e2e_ProgramStartsOnThisMachineAndOpensTheSimulatedDevice"
  "AppStartupE2E.e2e_SplashThenModeChoiceThenMainWindowAndASecondInstanceEndsAtOnce"
  "AppStartupE2E.e2e_ASettingsNoticeOpensInFrontOfTheMainWindowAndTakesTheClick"
  PROPERTIES RESOURCE_LOCK tzo_program)
