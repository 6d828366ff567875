#include "session/SafeFileWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Session
{
namespace
{
    using Failure = SafeFileWriter::Failure;
    using Outcome = SafeFileWriter::Outcome;

    constexpr size_t bufferSize = 16384;
    constexpr int maxLinks = 40; // as many as the kernel follows

    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    Outcome failed (int error, const juce::File& place)
    {
        switch (error)
        {
        case ENOSPC:
        case EDQUOT:
            return {Failure::noSpace, error, place};
        case EACCES:
        case EPERM:
            return {Failure::noPermission, error, place};
        case EROFS:
            return {Failure::readOnlyDisk, error, place};
        case ENOENT:
        case ENOTDIR:
            return {Failure::folderMissing, error, place};
        case EISDIR:
            return {Failure::targetIsFolder, error, place};
        default:
            return {Failure::other, error, place};
        }
    }

    long writeSome (int fd, const void* data, size_t size)
    {
        if (auto& call = SafeFileWriter::writeCallForTests())
            return call (fd, data, size);
        return (long) ::write (fd, data, size);
    }

    /** Writes every byte; 0, or the errno of the write that failed. */
    int writeAll (int fd, const void* data, size_t numBytes)
    {
        auto* bytes = static_cast<const char*> (data);
        size_t done = 0;
        while (done < numBytes)
        {
            const long written = writeSome (fd, bytes + done, std::min (bufferSize, numBytes - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : ENOSPC;
            done += (size_t) written;
        }
        return 0;
    }

    /** A new, empty hidden file beside the target, opened for writing; -1 with errno set when none can
        be made. */
    int createTemporary (const juce::File& destination, juce::File& temporary)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            temporary = destination.getSiblingFile (
                "." + destination.getFileName() + ".tmp" +
                juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
            const int fd = ::open (temporary.getFullPathName().toRawUTF8(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        return -1;
    }

    /** Gives the temporary file the permissions and owner of the file it replaces. */
    void keepAttributes (int fd, const struct stat& existing)
    {
        // Only the owner's own groups or root can hand the file on; otherwise it becomes the writer's.
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown (fd, existing.st_uid, existing.st_gid) != 0)
        {
        }
        ::fchmod (fd, existing.st_mode & 07777);
    }
} // namespace

juce::String SafeFileWriter::Outcome::describeCause() const
{
    const auto path = place.getFullPathName();
    switch (failure)
    {
    case Failure::none:
        return {};
    case Failure::noSpace:
        return utf8 ("디스크에 남은 공간이 없습니다: ") + path;
    case Failure::noPermission:
        return utf8 ("쓰기 권한이 없습니다: ") + path;
    case Failure::readOnlyDisk:
        return utf8 ("읽기 전용 디스크입니다: ") + path;
    case Failure::folderMissing:
        return utf8 ("폴더가 없습니다: ") + path;
    case Failure::targetIsFolder:
        return utf8 ("같은 이름의 폴더가 있습니다: ") + path;
    case Failure::other:
    default:
        return utf8 ("쓰기에 실패했습니다") +
               (systemError != 0 ? " (" + juce::String (std::strerror (systemError)) + ")" : juce::String()) +
               ": " + path;
    }
}

juce::String SafeFileWriter::Outcome::explain (const juce::String& message) const
{
    return failure == Failure::none ? message : message + " " + describeCause();
}

SafeFileWriter::WriteCall& SafeFileWriter::writeCallForTests()
{
    static WriteCall call;
    return call;
}

juce::File SafeFileWriter::finalTarget (const juce::File& target)
{
    auto file = target;
    for (int i = 0; i < maxLinks && file.isSymbolicLink(); ++i)
    {
        const auto linked = file.getNativeLinkedTarget();
        if (linked.isEmpty())
            break;
        file = file.getParentDirectory().getChildFile (linked);
    }
    return file;
}

SafeFileWriter::Outcome SafeFileWriter::writeBytes (const juce::File& target, const void* data,
                                                    size_t numBytes)
{
    return writeStreamed (target, [data, numBytes] (const Sink& sink) { sink (data, numBytes); });
}

SafeFileWriter::Outcome SafeFileWriter::writeStreamed (const juce::File& target,
                                                       const std::function<void (const Sink&)>& produce)
{
    if (target.getFullPathName().isEmpty())
        return {Failure::folderMissing, ENOENT, target};

    const auto destination = finalTarget (target);
    const auto folder = destination.getParentDirectory();
    if (destination.isSymbolicLink())
        return failed (ELOOP, target);
    if (destination.isDirectory())
        return failed (EISDIR, destination);
    if (!folder.isDirectory())
        return failed (ENOENT, folder);

    struct stat existing
    {
    };
    const bool replacing = ::stat (destination.getFullPathName().toRawUTF8(), &existing) == 0;

    juce::File temporary;
    const int fd = createTemporary (destination, temporary);
    if (fd < 0)
        return failed (errno, folder);

    if (replacing)
        keepAttributes (fd, existing);
    int error = 0;
    produce (
        [fd, &error] (const void* data, size_t numBytes)
        {
            if (error == 0)
                error = writeAll (fd, data, numBytes);
            return error == 0;
        });
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error == 0 &&
        ::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        error = errno;
    if (error == 0)
        return {};

    ::unlink (temporary.getFullPathName().toRawUTF8());
    return failed (error, folder);
}

juce::MemoryBlock SafeFileWriter::encodeText (const juce::String& text)
{
    juce::MemoryOutputStream out (text.getNumBytesAsUTF8() + 1024);
    out.writeText (text, false, false, "\r\n");
    return out.getMemoryBlock();
}

SafeFileWriter::Outcome SafeFileWriter::writeText (const juce::File& target, const juce::String& text)
{
    auto bytes = encodeText (text);
    return writeBytes (target, bytes.getData(), bytes.getSize());
}
} // namespace Session
