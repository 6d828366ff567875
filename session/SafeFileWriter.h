#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace Session
{
/** Writes files through a hidden temporary file beside the target that replaces the target only when
    every byte was written: a full disk, a missing folder or a target that cannot be replaced leaves the
    old file as it was and no temporary file behind.

    A target that is a FIFO, socket or device (also through a link) is refused and left as it is: the new
    file would take its place. It is looked at before anything is written and again just before the
    replacement.

    A target that is a symbolic link is written through to the file it points to (the link stays), and
    a file written over keeps its permissions (and, where allowed, its owner); its temporary file is never
    readable by more users than the file it replaces, not even for a moment.

    The file replaced keeps its group where the writer is a member of it; otherwise the new file has the
    writer's group, which gets no more permissions than others had.

    The temporary file is flushed to the disk before it replaces the target, and the folder after, so that
    a power cut soon after a save leaves the old file or the new one, never an empty one. Once the target
    is replaced the save has happened: a folder that cannot be flushed then is a warning, not a failure.
    Permissions taken away from the target while a save runs stay taken away: they are read again after
    the temporary file was flushed, just before it replaces the target, and the new file never gets more
    than either reading allowed.

    A write also removes the temporary files of the same target that a save killed part-way left behind
    (only those of this writer's own naming, of that target, no longer written and held by any save).
*/
struct SafeFileWriter
{
    /** Why a write failed. */
    enum class Failure
    {
        none,
        noSpace,
        noPermission,
        readOnlyDisk,
        folderMissing,
        targetIsFolder,
        specialFile, // a FIFO, socket or device
        other
    };

    /** What a write did; true when the target now holds exactly the bytes. */
    struct Outcome
    {
        Failure failure = Failure::none;
        int systemError = 0; // errno of the failed call, 0 when none is known
        juce::File place;    // the folder (or the file) the failure or the warning is about

        /** The errno of a save that happened (the new file replaced the target) but whose folder could not
            be flushed to the disk afterwards, 0 when it was. */
        int folderNotFlushed = 0;

        explicit operator bool() const noexcept { return failure == Failure::none; }

        /** One sentence naming the cause, empty on success. */
        juce::String describeCause() const;

        /** Whether the save replaced a file that was there, rather than making a new one. */
        bool replaced = false;

        /** On success, one sentence saying that the folder could not be flushed (and what a power cut soon
            after could leave: the old file, or no file where there was none), to follow the sentence that
            says the file was saved (and where); empty otherwise. */
        juce::String warning() const;

        /** The writer's own message followed by the cause. */
        juce::String explain (const juce::String& message) const;
    };

    static Outcome writeBytes (const juce::File& target, const void* data, size_t numBytes);

    /** The line that says a file was saved, followed by the warning of its save when there is one. */
    static juce::String savedLine (const juce::String& saved, const juce::String& warning);

    /** Takes the bytes of a file being written, piece by piece; false once a write has failed (the
        pieces after it are then ignored). */
    using Sink = std::function<bool (const void* data, size_t numBytes)>;

    /** As writeBytes, with the bytes handed to the sink piece by piece by `produce`, so that the whole file
        need never be in memory at once. */
    static Outcome writeStreamed (const juce::File& target, const std::function<void (const Sink&)>& produce);

    /** Writes the text as UTF-8 without a byte-order mark, every line feed as CR LF (a CR LF already in
        the text stays as it is). */
    static Outcome writeText (const juce::File& target, const juce::String& text);

    /** The bytes writeText writes for a text. */
    static juce::MemoryBlock encodeText (const juce::String& text);

    /** The file a write to target ends up in: target with its symbolic links followed. */
    static juce::File finalTarget (const juce::File& target);

    /** Writes a piece of the temporary file like ::write (bytes written, or -1 with errno set); replaceable
        so that tests can make a write fail part-way. Null (the default) calls ::write. */
    using WriteCall = std::function<long (int fd, const void* data, size_t size)>;
    static WriteCall& writeCallForTests();

    /** Flushes an open file or folder to the disk like ::fsync (0, or -1 with errno set); replaceable so that
        tests can see what is flushed when, or make a flush fail. Null (the default) calls ::fsync. */
    using SyncCall = std::function<int (int fd)>;
    static SyncCall& syncCallForTests();

    /** Called with the descriptor and the name of each temporary file right after it was created, before
        anything else is done to it; null by default. For tests. */
    using CreatedCall = std::function<void (int fd, const juce::File& temporary)>;
    static CreatedCall& temporaryCreatedForTests();
};
} // namespace Session
