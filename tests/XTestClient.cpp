/*
 * Talks to the X server over its own display connection, calling Xlib through function pointers
 * looked up at run time. The public methods test the display pointer first, so without a
 * connection they report failure or do nothing. Requests naming a window that may have gone run
 * inside catchingErrors(), which turns a server error into a return value; capture() and the
 * server grab use whichever error handler is installed. A successful holdServer() needs a matching
 * releaseServer(), and this connection can still make requests in between.
 */
#include "tests/XTestClient.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atomic>
#include <dlfcn.h>

namespace tzo::test
{
namespace
{
    /** The error code of the last error the server answered while an ErrorCatch was in place. */
    std::atomic<int> caughtError{0};

    int catchError (Display*, XErrorEvent* event)
    {
        caughtError = event->error_code;
        return 0;
    }
} // namespace

struct XTestClient::Connection
{
    Connection()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return;
        find (openDisplay, "XOpenDisplay");
        find (closeDisplay, "XCloseDisplay");
        find (internAtom, "XInternAtom");
        find (sendEvent, "XSendEvent");
        find (sync, "XSync");
        find (grabServer, "XGrabServer");
        find (ungrabServer, "XUngrabServer");
        find (getImage, "XGetImage");
        find (getWindowAttributes, "XGetWindowAttributes");
        find (setErrorHandler, "XSetErrorHandler");
        // One missing symbol leaves display null, so the methods return before they could call a
        // null pointer.
        if (openDisplay != nullptr && closeDisplay != nullptr && internAtom != nullptr &&
            sendEvent != nullptr && sync != nullptr && grabServer != nullptr && ungrabServer != nullptr &&
            getImage != nullptr && getWindowAttributes != nullptr && setErrorHandler != nullptr)
            display = openDisplay (nullptr);
    }

    /** Runs requests with the server's errors caught rather than ending the process (Xlib's default);
        returns the error code of the first of them to fail, 0 when none did. */
    template <typename Requests> int catchingErrors (Requests&& requests)
    {
        // Errors arrive asynchronously. This round trip hands those of earlier requests to the
        // previous handler, so they are not counted here.
        sync (display, False);
        caughtError = 0;
        const auto previous = setErrorHandler (catchError);
        requests();
        // Waits for the server to process the requests, so that their errors arrive before the
        // previous handler is put back.
        sync (display, False);
        setErrorHandler (previous);
        return caughtError.load();
    }

    ~Connection()
    {
        // The display must be closed first: closeDisplay points into the library that is released
        // next.
        if (display != nullptr)
            closeDisplay (display);
        if (library != nullptr)
            dlclose (library);
    }

    // The cast takes its type from the member passed in, so each member's declaration must match
    // Xlib's signature exactly.
    template <typename Function> void find (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
    }

    void* library = nullptr;
    Display* display = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    int (*grabServer) (Display*) = nullptr;
    int (*ungrabServer) (Display*) = nullptr;
    XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long,
                         int) = nullptr;
    Status (*getWindowAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
    XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;
};

XTestClient::XTestClient() : connection (std::make_unique<Connection>()) {}

// Defined here, where Connection is complete, because unique_ptr needs the full type to delete it.
XTestClient::~XTestClient() = default;

bool XTestClient::isOpen() const noexcept
{
    return connection->display != nullptr;
}

bool XTestClient::sendClose (unsigned long window)
{
    auto& c = *connection;
    if (c.display == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = c.internAtom (c.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) c.internAtom (c.display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    bool sent = false;
    // A nonzero status only means the event could be encoded; a vanished window shows up as a
    // server error. With an empty event mask the event goes to the client that created the window.
    const int error =
        c.catchingErrors ([&] { sent = c.sendEvent (c.display, window, False, NoEventMask, &event) != 0; });
    return sent && error == 0;
}

bool XTestClient::isShown (unsigned long window)
{
    auto& c = *connection;
    if (c.display == nullptr)
        return false;
    XWindowAttributes attributes{};
    Status found = 0;
    const int error =
        c.catchingErrors ([&] { found = c.getWindowAttributes (c.display, window, &attributes); });
    // A mapped window with an unmapped ancestor is IsUnviewable, so it counts as not shown.
    return error == 0 && found != 0 && attributes.map_state == IsViewable;
}

std::vector<std::uint32_t> XTestClient::capture (int x, int y, int width, int height)
{
    auto& c = *connection;
    if (c.display == nullptr || width <= 0 || height <= 0)
        return {};
    auto* image = c.getImage (c.display, DefaultRootWindow (c.display), x, y, (unsigned) width,
                              (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<std::uint32_t> pixels;
    pixels.reserve ((size_t) width * (size_t) height);
    // The mask keeps the low 24 bits: 0xff102030 becomes 0x102030.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back ((std::uint32_t) (XGetPixel (image, column, row) & 0xffffff));
    XDestroyImage (image);
    return pixels;
}

bool XTestClient::holdServer()
{
    auto& c = *connection;
    if (c.display == nullptr)
        return false;
    c.grabServer (c.display);
    // The grab request may still sit in Xlib's buffer; after this round trip the grab is in force.
    c.sync (c.display, False);
    return true;
}

void XTestClient::releaseServer()
{
    auto& c = *connection;
    if (c.display == nullptr)
        return;
    c.ungrabServer (c.display);
    // Sends the ungrab out at once; left in the buffer, it would keep other clients blocked.
    c.sync (c.display, False);
}
} // namespace tzo::test
