/*
 * Opens a path only when it proves to be a regular file, then reads it by offset. The constructor
 * settles the state and keeps a descriptor only when that state is open, so read and isUnchanged
 * just test the descriptor. The identity recorded at opening is what isUnchanged compares with
 * later.
 */
#include "session/RegularFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFileReader::RegularFileReader (const juce::File& fileToRead) : file (fileToRead)
{
    const auto path = file.getFullPathName();
    struct stat status
    {
    };
    // The state stays missing, with no errno.
    if (path.isEmpty())
        return;
    if (::stat (path.toRawUTF8(), &status) != 0)
    {
        failed (errno);
        return;
    }
    if (!S_ISREG (status.st_mode))
    {
        state = S_ISDIR (status.st_mode) ? State::folder : State::notRegular;
        return;
    }

    // Another file may have been put in its place since: open does not wait even then, and what was opened
    // is looked at again.
    fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The errno is taken here, before the close below could overwrite it.
    if (fd < 0 || ::fstat (fd, &status) != 0)
        failed (errno);
    else if (!S_ISREG (status.st_mode))
        state = S_ISDIR (status.st_mode) ? State::folder : State::notRegular;
    else
        state = State::open;

    if (state != State::open && fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }
    // The status now comes from fstat, so the identity is that of the file actually opened, not of
    // the earlier look.
    if (state == State::open)
        opened = identityOf (status);
}

void RegularFileReader::failed (int errorNumber)
{
    error = errorNumber;
    switch (errorNumber)
    {
    case ENOENT:
    // A component of the path is not a folder, so nothing of that name can exist.
    case ENOTDIR:
        state = State::missing;
        break;
    case EACCES:
    case EPERM:
        state = State::noPermission;
        break;
    default:
        state = State::unreadable;
        break;
    }
}

RegularFileReader::~RegularFileReader()
{
    if (fd >= 0)
        ::close (fd);
}

RegularFileReader::ReadCall& RegularFileReader::readCallForTests()
{
    // One hook shared by all readers.
    static ReadCall call;
    return call;
}

// Asks again after a short piece: if 100 bytes are wanted at offset 50 and 60 arrive, the next
// call asks for 40 at 110. Bytes read before a failure still count in the result.
size_t RegularFileReader::read (juce::int64 offset, void* into, size_t numBytes)
{
    if (fd < 0)
        return 0;
    const auto& call = readCallForTests();
    size_t done = 0;
    while (done < numBytes)
    {
        auto* to = static_cast<char*> (into) + done;
        const auto at = offset + (juce::int64) done;
        const long got = call != nullptr ? call (fd, to, numBytes - done, at)
                                         : (long) ::pread (fd, to, numBytes - done, (off_t) at);
        // A signal interrupted the call before any data came; the same range is asked for again.
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 is the end of the file and records no error.
        if (got < 0)
            error = readError = errno;
        if (got <= 0)
            break;
        done += (size_t) got;
    }
    return done;
}

RegularFileReader::Identity RegularFileReader::identityOf (const struct stat& status)
{
    return {(juce::uint64) status.st_dev,         (juce::uint64) status.st_ino,
            (juce::int64) status.st_size,         (juce::int64) status.st_mtim.tv_sec,
            (juce::int64) status.st_mtim.tv_nsec, (juce::int64) status.st_ctim.tv_sec,
            (juce::int64) status.st_ctim.tv_nsec};
}

// The descriptor shows changes to the opened file itself, the path shows whether another file now
// has its name. Both must match; a reader that is not open gives false.
bool RegularFileReader::isUnchanged() const
{
    struct stat throughDescriptor
    {
    }, throughPath{};
    return fd >= 0 && ::fstat (fd, &throughDescriptor) == 0 && identityOf (throughDescriptor) == opened &&
           ::stat (file.getFullPathName().toRawUTF8(), &throughPath) == 0 &&
           identityOf (throughPath) == opened;
}
