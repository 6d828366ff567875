/*
 * Installs an Xlib error handler for the whole process that logs each error to standard error and
 * lets execution continue.
 */
#include "tests/XErrorsAsInTheProgram.h"

#include <X11/Xlib.h>
#include <cstdio>
#include <dlfcn.h>

namespace tzo::test
{
namespace
{
    int reportAndIgnore (Display*, XErrorEvent* event)
    {
        std::fprintf (stderr,
                      "X server error %d on request %d.%d (resource 0x%lx, serial %lu), ignored as the "
                      "program ignores it\n",
                      (int) event->error_code, (int) event->request_code, (int) event->minor_code,
                      (unsigned long) event->resourceid, (unsigned long) event->serial);
        // Xlib ignores this value; what matters is that the handler returns, because the default
        // one exits the process.
        return 0;
    }
} // namespace

void ignoreXErrorsAsTheProgramDoes()
{
    // Xlib stays loaded for the process: the handler lives in it.
    static void* const library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return;
    using SetErrorHandler = XErrorHandler (*) (XErrorHandler);
    // The handler setting is process-wide, so it covers connections opened by other code using
    // this same loaded library.
    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler")))
        setErrorHandler (reportAndIgnore);
}
} // namespace tzo::test
