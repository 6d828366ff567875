# Read by ctest after the discovered tests: the tests that start the program itself take turns, because
# the program runs only once per machine (its single-instance lock). The test that clicks a window of its own
# through the X server takes its turn with them: all of them move the one pointer of the shared display, and a
# window of one test can lie over the place another clicks.
set_tests_properties(
  "AppE2E.e2e_ProgramStartsOnThisMachineAndOpensTheSimulatedDevice"
  "AppStartupE2E.e2e_SplashThenModeChoiceThenMainWindowAndASecondInstanceEndsAtOnce"
  "AppStartupE2E.e2e_ASettingsNoticeOpensInFrontOfTheMainWindowAndTakesTheClick"
  "WhenOnScreen.ANoticeFromBeforeTheWindowShowsInFrontOfItAndTakesTheClick"
  "AppStartupE2E.e2e_ASceneThatCannotBeUsedIsNamedOnTheTerminalAtStart"
  "AppE2E.e2e_ACloseSentWhileTheMessageThreadIsBusyEndsTheProgramWithoutFurtherInput"
  "XEventQueueWatch.EveryAutoCardClickedThroughIsOnScreenWithoutFurtherInput"
  PROPERTIES RESOURCE_LOCK tzo_program)
