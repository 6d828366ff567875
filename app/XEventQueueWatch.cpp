// JUCE's own X11 declarations (its display, its Xlib entry points): the way JUCE's other modules reach them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/XEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
/** Xlib's converter of an event as it comes off the wire into its queue; false drops the event. */
using WireToEvent = int (*) (Display*, XEvent*, void* wireEvent);
using SetWireToEvent = WireToEvent (*) (Display*, int eventNumber, WireToEvent);

// Xlib keeps one converter per event number, from 2 (the first event) to 127 (the top bit of the number
// marks an event another client sent).
constexpr int firstEventNumber = 2, eventNumberCount = 128;

// What the hook reaches from whichever thread reads the connection: it runs inside Xlib, with the display
// locked, and only writes to the watch's descriptor.
std::array<std::atomic<WireToEvent>, eventNumberCount> wrappedConverters{};
std::atomic<int> wakeDescriptor{-1};
std::atomic<bool> wakePending{false};
std::atomic<int> wakeUpCount{0};
std::atomic<bool> watchExists{false};

int convertAndWake (Display* display, XEvent* event, void* wireEvent)
{
    const auto number = *static_cast<const unsigned char*> (wireEvent) & 0x7f;
    const auto converter = wrappedConverters[(size_t) number].load();
    const int queued = converter != nullptr ? converter (display, event, wireEvent) : 0;
    if (queued != 0 && !wakePending.exchange (true))
    {
        const std::uint64_t one = 1;
        if (const auto fd = wakeDescriptor.load(); fd >= 0) [[maybe_unused]]
            const auto written = ::write (fd, &one, sizeof (one));
    }
    return queued;
}
} // namespace

struct XEventQueueWatch::Hook : private juce::Timer
{
    Hook (Display* d, void* xlib, SetWireToEvent setter, int descriptor)
        : display (d), library (xlib), setWireToEvent (setter), fd (descriptor),
          connection (juce::X11Symbols::getInstance()->xConnectionNumber (d))
    {
        wakeDescriptor = fd;
        {
            // Xlib converts events with the display locked: none comes through between a converter being
            // put in place and the one it replaced being stored.
            const ScopedDisplayLock lock (display);
            for (int number = firstEventNumber; number < eventNumberCount; ++number)
                wrapConverter (number);
        }
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { handleWaitingEvents(); });
        // Events read before the hook was in place wake the loop as well.
        handleWaitingEventsSoon();
        startTimer (pendingCheckIntervalMs);
    }

    ~Hook() override
    {
        stopTimer();
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        {
            const ScopedDisplayLock lock (display);
            for (int number = firstEventNumber; number < eventNumberCount; ++number)
                unwrapConverter (number);
        }
        wakeDescriptor = -1;
        ::close (fd);
        dlclose (library);
    }

    /** Holds the display's lock: Xlib's own calls on this thread take it as well (it counts), those of
        other threads wait. */
    struct ScopedDisplayLock
    {
        explicit ScopedDisplayLock (Display* d) : display (d)
        {
            juce::X11Symbols::getInstance()->xLockDisplay (display);
        }
        ~ScopedDisplayLock() { juce::X11Symbols::getInstance()->xUnlockDisplay (display); }
        Display* const display;
    };

    void wrapConverter (int number)
    {
        // Xlib hands back the converter it had. A converter stored by an earlier watch stays: it is still the
        // one behind the hook.
        const auto previous = setWireToEvent (display, number, convertAndWake);
        if (previous != convertAndWake)
            wrappedConverters[(size_t) number] = previous;
    }

    void unwrapConverter (int number)
    {
        const auto original = wrappedConverters[(size_t) number].load();
        if (original == nullptr)
            return;
        // An extension that set its own converter after the watch keeps it.
        const auto current = setWireToEvent (display, number, original);
        if (current != convertAndWake)
            setWireToEvent (display, number, current);
    }

    void handleWaitingEventsSoon()
    {
        wakePending = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
    }

    void handleWaitingEvents()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read (fd, &count, sizeof (count));
        wakePending = false;
        // Most wake-ups come from events JUCE's handler read itself and has handled since: nothing waits.
        if (juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) <= 0)
            return;
        ++wakeUpCount;
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    }

    // A wake-up can still be missed: once, on a loaded machine, a close sent while the message thread waited
    // for a reply went unanswered for a minute by a way not pinned down (events XCB read into its own queue,
    // which neither Xlib's converters nor the socket show, are one such way). So a few times a second the
    // watch also asks Xlib for pending events, which takes in what XCB holds and costs a read that finds
    // nothing when all is well, and runs JUCE's handler when any wait (every pendingCheckIntervalMs).
    void timerCallback() override
    {
        if (juce::X11Symbols::getInstance()->xPending (display) > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    }

    Display* const display;
    void* const library;
    const SetWireToEvent setWireToEvent;
    const int fd;
    const int connection;
};

XEventQueueWatch::XEventQueueWatch()
{
    if (watchExists.exchange (true))
        return; // one watch per process: the hook's state is the process's
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    void* library = display != nullptr ? dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL) : nullptr;
    const auto setter =
        library != nullptr ? reinterpret_cast<SetWireToEvent> (dlsym (library, "XESetWireToEvent")) : nullptr;
    const int fd = setter != nullptr ? eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
    if (fd >= 0)
    {
        hook = std::make_unique<Hook> (display, library, setter, fd);
        return;
    }
    if (library != nullptr)
        dlclose (library);
    watchExists = false;
}

XEventQueueWatch::~XEventQueueWatch()
{
    if (hook == nullptr)
        return;
    hook.reset();
    watchExists = false;
}

int XEventQueueWatch::wakeUpsWithWaitingEvents() noexcept
{
    return wakeUpCount.load();
}
