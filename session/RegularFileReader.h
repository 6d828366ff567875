#pragma once

#include <juce_core/juce_core.h>

#include <functional>

struct stat;

/** Reads a user's file by offset, opened only when it is a regular file: a FIFO, socket or device (whose
    opening or reading may wait forever) is refused before it is opened. Whether the file changed while it
    was read (rewritten, truncated or replaced by another program) can be asked afterwards, since the
    bytes read are then no whole copy of any version of it.
*/
class RegularFileReader
{
public:
    enum class State
    {
        open,
        missing,    // nothing of that name (that can be seen), or a folder
        notRegular, // a FIFO, socket or device
        unreadable  // no permission, or it went away while opened
    };

    explicit RegularFileReader (const juce::File& file);
    ~RegularFileReader();

    State getState() const noexcept { return state; }

    /** The size the file had when it was opened. */
    juce::int64 getSize() const noexcept { return opened.size; }

    /** Reads up to numBytes at offset into `into` and returns how many were read: fewer only when the file
        ends sooner (it became shorter) or cannot be read. */
    size_t read (juce::int64 offset, void* into, size_t numBytes);

    /** True when the path still names the file that was opened, with the size and the modification and
        change times it had then. */
    bool isUnchanged() const;

    /** Reads a piece like ::pread (bytes read, or -1 with errno set); replaceable so that tests can change
        the file between two pieces. Null (the default) calls ::pread. */
    using ReadCall = std::function<long (int fd, void* into, size_t size, juce::int64 offset)>;
    static ReadCall& readCallForTests();

private:
    /** What tells one version of a file from another. */
    struct Identity
    {
        juce::uint64 device = 0, inode = 0;
        juce::int64 size = 0, modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;

        bool operator== (const Identity&) const = default;
    };

    static Identity identityOf (const struct stat& status);

    juce::File file;
    int fd = -1;
    State state = State::missing;
    Identity opened;

    JUCE_DECLARE_NON_COPYABLE (RegularFileReader)
};
