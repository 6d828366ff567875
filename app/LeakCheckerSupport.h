#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif

/** JUCE opens the X libraries itself and closes them when it shuts down; what those libraries keep in their
    globals then looks leaked to the leak checker. Under AddressSanitizer this keeps them loaded instead;
    elsewhere it does nothing. */
inline void keepXLibrariesLoadedForTheLeakChecker()
{
#if defined(__SANITIZE_ADDRESS__)
    for (auto* name : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
                       "libXrender.so.1", "libXrandr.so.2"})
        dlopen (name, RTLD_LAZY | RTLD_GLOBAL);
#endif
}
