# Read by ctest after the discovered tests: the tests that start the program itself take turns, because
# the program runs only once per machine (its single-instance lock). Tests that click or read the screen run
# on a virtual X server of their own (tests/PrivateXServer.h), so they need no turn for the display.
set_tests_properties(
  "AppE2E.e2e_ProgramStartsOnThisMachineAndOpensTheSimulatedDevice"
  "AppStartupE2E.e2e_SplashThenModeChoiceThenMainWindowAndASecondInstanceEndsAtOnce"
  "AppStartupE2E.e2e_ASettingsNoticeOpensInFrontOfTheMainWindowAndTakesTheClick"
  "AppStartupE2E.e2e_ASceneThatCannotBeUsedIsNamedOnTheTerminalAtStart"
  "AppE2E.e2e_ACloseSentWhileTheMessageThreadIsBusyEndsTheProgramWithoutFurtherInput"
  "AppE2E.e2e_ASigtermASighupOrASigintEndsTheProgramWithItsUsualExitCode"
  "AppE2E.e2e_ProgramStartsAndQuitsCleanlyWhenJackThreadsStartLate"
  "AppStartupE2E.e2e_WithoutAnXServerTheProgramSaysSoAndEnds"
  PROPERTIES RESOURCE_LOCK tzo_program)
