#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tzo::test
{
/** A connection of the test's own to the X display in $DISPLAY, for what xdotool cannot do: send a window
    the close request a window manager sends, read what the screen shows at once, and hold the server so that
   a program waiting for its answer stays waiting. Xlib is found at run time; without it or a display,
   isOpen() is false. An error the server answers a request with (a window that has gone) is that request's
   failure, not the end of the test process. */
class XTestClient
{
public:
    XTestClient();
    ~XTestClient();

    bool isOpen() const noexcept;

    /** Sends the window the window manager's close request (a WM_PROTOCOLS client message naming
        WM_DELETE_WINDOW) and returns once the server has passed it on; false when the window does not exist
        (any more). */
    bool sendClose (unsigned long window);

    /** True when the window exists and is shown (mapped, with its parents). */
    bool isShown (unsigned long window);

    /** What the screen shows in a rectangle of the root window, 0xRRGGBB per pixel row by row; empty when
        the rectangle cannot be read. */
    std::vector<std::uint32_t> capture (int x, int y, int width, int height);

    /** Holds the X server: until release() (or the connection closes) it answers no other client. */
    bool holdServer();
    void releaseServer();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
} // namespace tzo::test
