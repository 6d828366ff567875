#include "app/XServerAtoms.h"

#include <dlfcn.h>

namespace
{
/** The few Xlib calls needed here, found at run time as JUCE finds its own, so that no X header (whose
    macros clash with JUCE's names) is needed and a machine without Xlib still runs. */
class Xlib
{
public:
    Xlib()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return;
        openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (library, "XCloseDisplay"));
        internAtom = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));
    }

    ~Xlib()
    {
        if (library != nullptr)
            dlclose (library);
    }

    bool isUsable() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && internAtom != nullptr;
    }

    /** A connection to the display in $DISPLAY, null when there is none. */
    void* open() const { return isUsable() ? openDisplay (nullptr) : nullptr; }
    void close (void* display) const { closeDisplay (display); }

    /** The atom's number, 0 (None) when it does not exist and create is false. */
    unsigned long atom (void* display, const juce::String& name, bool create) const
    {
        return internAtom (display, name.toRawUTF8(), create ? 0 : 1);
    }

private:
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using InternAtom = unsigned long (*) (void*, const char*, int onlyIfExists);

    void* library = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    InternAtom internAtom = nullptr;
};
} // namespace

const juce::StringArray& XServerAtoms::names()
{
    // Those that JUCE 7 looks up only if they exist and then uses as a property or a property type, or
    // reads a window's property by. Atoms that would change JUCE's behaviour when present (the work area
    // of the screen, the window types of other desktops) are left to a window manager.
    static const juce::StringArray list{"WM_PROTOCOLS",
                                        "WM_TAKE_FOCUS",
                                        "WM_DELETE_WINDOW",
                                        "WM_CHANGE_STATE",
                                        "WM_STATE",
                                        "_NET_WM_PING",
                                        "_NET_WM_WINDOW_TYPE",
                                        "_NET_WM_WINDOW_TYPE_NORMAL",
                                        "_NET_WM_WINDOW_TYPE_COMBO",
                                        "_NET_WM_STATE",
                                        "_NET_WM_STATE_HIDDEN",
                                        "_NET_WM_STATE_FULLSCREEN",
                                        "_NET_WM_STATE_SKIP_TASKBAR",
                                        "_NET_WM_STATE_ABOVE",
                                        "_NET_WM_ALLOWED_ACTIONS",
                                        "_NET_WM_ACTION_RESIZE",
                                        "_NET_WM_ACTION_FULLSCREEN",
                                        "_NET_WM_ACTION_MINIMIZE",
                                        "_NET_WM_ACTION_CLOSE",
                                        "_NET_FRAME_EXTENTS",
                                        "_MOTIF_WM_HINTS"};
    return list;
}

bool XServerAtoms::ensureExist()
{
    // The connection stays open until the program ends: an X server without other clients forgets every
    // atom made by a connection when the last one closes.
    static const Xlib xlib;
    static void* const display = xlib.open();
    if (display == nullptr)
        return false;
    bool allThere = true;
    for (const auto& name : names())
        allThere = xlib.atom (display, name, true) != 0 && allThere;
    return allThere;
}

int XServerAtoms::countMissing()
{
    const Xlib xlib;
    void* display = xlib.open();
    if (display == nullptr)
        return -1;
    int missing = 0;
    for (const auto& name : names())
        missing += xlib.atom (display, name, false) == 0 ? 1 : 0;
    xlib.close (display);
    return missing;
}
