#pragma once

namespace tzo::test
{
/** In the program, JUCE answers an error of the X server (a request on a window that has just gone) by
    ignoring it. It does so only in an application, and a test process is none: there Xlib's default handler
    would end the whole test run on such an error. This puts the program's handling in place for the test
    process, and writes each error to the standard error so that a test's log still shows it. */
void ignoreXErrorsAsTheProgramDoes();
} // namespace tzo::test
