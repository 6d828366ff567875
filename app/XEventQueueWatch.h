#pragma once

#include <memory>

/** Wakes the message loop for X events that Xlib has already read off the X connection.

    JUCE's Linux message loop runs its X event handler only when the X connection's socket polls readable,
    and the handler handles what Xlib has queued until the queue is empty. Every Xlib call that waits for a
    reply (a sync when a window goes, a property read, the pointer position the tooltip timer asks for, the
    paint code's look for finished blits) also reads each event that came before the reply into Xlib's queue.
    When such a call runs outside the X handler (a timer, a repaint, a window being deleted, after a long
   piece of work), the events it read wait in Xlib's queue with nothing left on the socket to wake the loop: a
    window close, the expose of an uncovered area or a click is acted on only when the server sends the next
    event, such as a pointer move.

    While a watch exists, every core event Xlib queues on JUCE's display (whoever read it) also wakes the
    message loop through a descriptor of the watch's own, and the loop then runs JUCE's X handler. Events of
    extensions whose converters are installed after the watch (shared-memory images, screen changes) bypass
    that hook. What is guaranteed for every event is the poll: every pendingCheckIntervalMs the watch looks
    whether any event waits unseen and runs the handler when one does, so that none waits longer than that.
    Without an X display it does nothing. Create one on the message thread once the GUI is initialised, and
    delete it before the GUI is shut down.
*/
class XEventQueueWatch
{
public:
    XEventQueueWatch();
    ~XEventQueueWatch();

    /** True when it watches a display (there is an X display and Xlib let it hook the queue). */
    bool isWatching() const noexcept { return hook != nullptr; }

    /** How often the watch looks for events that wait unseen (200 ms): no event waits longer. */
    static constexpr int pendingCheckIntervalMs = 200;

    /** How many times the watch has run JUCE's X handler for events that waited in Xlib's queue. */
    static int wakeUpsWithWaitingEvents() noexcept;

private:
    struct Hook;
    std::unique_ptr<Hook> hook;

    XEventQueueWatch (const XEventQueueWatch&) = delete;
    XEventQueueWatch& operator= (const XEventQueueWatch&) = delete;
};
