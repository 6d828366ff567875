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
        missing,      // nothing of that name
        folder,       // a folder of that name
        notRegular,   // a FIFO, socket or device
        noPermission, // the file, or a folder on its path, may not be read
        unreadable    // it cannot be opened for another reason (getError() says which)
    };

    explicit RegularFileReader (const juce::File& file);
    ~RegularFileReader();

    State getState() const noexcept { return state; }

    /** The errno of what failed: the look at the file, its opening, or the last read that failed (a disk
        error, a pulled stick); 0 when nothing failed. */
    int getError() const noexcept { return error; }

    /** The errno of a read that failed, 0 when every read so far succeeded or ended at the file's end. */
    int getReadError() const noexcept { return readError; }

    /** The size the file had when it was opened. */
    juce::int64 getSize() const noexcept { return opened.size; }

    /** Reads up to numBytes at offset into `into` and returns how many were read: fewer only when the file
        ends sooner (it became shorter) or cannot be read (getReadError() then says why). */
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

    /** Takes the state that the errno of a failed look or open stands for. */
    void failed (int errorNumber);

    juce::File file;
    int fd = -1;
    State state = State::missing;
    int error = 0, readError = 0;
    Identity opened;

    JUCE_DECLARE_NON_COPYABLE (RegularFileReader)
};
