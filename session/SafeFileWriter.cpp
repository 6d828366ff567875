#include "session/SafeFileWriter.h"

#include "engine/FileReadMessages.h"
#include "engine/SpecialFiles.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
    constexpr int maxHexDigits = 8;
    // A temporary file that nobody writes and that has not changed for this long was left by a save that
    // never ended; one younger than this may have been created a moment ago by a save not yet holding it.
    constexpr time_t staleAfterSeconds = 60;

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

    /** Flushes the open file or folder to the disk; 0, or the errno of the flush that failed. A file system
        that cannot flush (EINVAL) has nothing more to offer and is not a failure. */
    int flush (int fd)
    {
        for (;;)
        {
            auto& call = SafeFileWriter::syncCallForTests();
            if ((call ? call (fd) : ::fsync (fd)) == 0)
                return 0;
            if (errno == EINTR)
                continue;
            return errno == EINVAL ? 0 : errno;
        }
    }

    /** Flushes the folder's list of names, so that a rename in it survives a power cut. */
    int flushFolder (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const int error = flush (fd);
        ::close (fd);
        return error;
    }

    /** Takes from the temporary file every permission the target no longer has (a chmod made while the file
        was written); never adds one. */
    void narrowToTarget (int fd, const juce::File& destination)
    {
        struct stat now
        {
        };
        struct stat temporary
        {
        };
        if (::stat (destination.getFullPathName().toRawUTF8(), &now) != 0 || ::fstat (fd, &temporary) != 0)
            return;
        const mode_t narrowed = temporary.st_mode & now.st_mode & 07777;
        if (narrowed != (temporary.st_mode & 07777))
            ::fchmod (fd, narrowed);
    }

    juce::String temporaryPrefix (const juce::File& destination)
    {
        return "." + destination.getFileName() + ".tmp";
    }

    /** Whether the name is one this writer gives the temporary files of the destination: the prefix and
        one to eight lower-case hex digits. */
    bool isTemporaryName (const char* name, const std::string& prefix)
    {
        if (std::strncmp (name, prefix.c_str(), prefix.size()) != 0)
            return false;
        const char* digits = name + prefix.size();
        const auto count = std::strspn (digits, "0123456789abcdef");
        return count >= 1 && count <= maxHexDigits && digits[count] == 0;
    }

    /** A regular file of ours, not changed for a while. */
    bool looksAbandoned (const struct stat& st)
    {
        return S_ISREG (st.st_mode) && st.st_uid == ::geteuid() &&
               ::time (nullptr) - st.st_mtime >= staleAfterSeconds;
    }

    /** Removes the file at path when it looks abandoned and no save holds it (see createTemporary); it is
        held while it is removed. Special files are never opened, and links never followed. */
    void removeIfStale (const std::string& path)
    {
        struct stat named
        {
        };
        if (::lstat (path.c_str(), &named) != 0 || !looksAbandoned (named))
            return;
        const int fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat opened
        {
        };
        if (::fstat (fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
            looksAbandoned (opened) && ::flock (fd, LOCK_SH | LOCK_NB) == 0)
            ::unlink (path.c_str());
        ::close (fd);
    }

    /** Removes the temporary files of the destination that a save killed part-way left behind. */
    void removeStaleTemporaries (const juce::File& destination)
    {
        const auto folder = destination.getParentDirectory().getFullPathName().toStdString();
        const auto prefix = temporaryPrefix (destination).toStdString();
        DIR* dir = ::opendir (folder.c_str());
        if (dir == nullptr)
            return;
        while (const auto* entry = ::readdir (dir))
            if (isTemporaryName (entry->d_name, prefix))
                removeIfStale (folder + "/" + entry->d_name);
        ::closedir (dir);
    }

    /** The permissions a temporary file is created with: never more than the file it replaces allows, and
        only its owner's while it is still to be handed to another owner or group. */
    mode_t creationMode (bool replacing, const struct stat& existing)
    {
        if (!replacing)
            return 0666;
        const bool handedOn = existing.st_uid != ::geteuid() || existing.st_gid != ::getegid();
        return existing.st_mode & (handedOn ? 0700 : 0777);
    }

    /** A new, empty hidden file beside the target, opened for writing and held (an exclusive flock) until
        it is closed, so that no other save takes it for a stale one; -1 with errno set when none can be
        made. */
    int createTemporary (const juce::File& destination, mode_t mode, juce::File& temporary)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            temporary = destination.getSiblingFile (
                temporaryPrefix (destination) +
                juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
            const int fd = ::open (temporary.getFullPathName().toRawUTF8(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0)
            {
                ::flock (fd, LOCK_EX | LOCK_NB);
                if (auto& created = SafeFileWriter::temporaryCreatedForTests())
                    created (fd, temporary);
            }
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        return -1;
    }

    /** The mode of the file replaced, for a new file that could not keep its group: the group it has now
        (the writer's) gets no more than others had, so that it gains nothing the old group had. */
    mode_t modeForAnotherGroup (mode_t mode)
    {
        const mode_t others = mode & 07;
        return (mode & ~(mode_t) 070) | (mode & (others << 3));
    }

    /** Gives the temporary file the permissions, owner and group of the file it replaces, as far as the
        writer may. Only root can hand a file to another owner: it then becomes the writer's. A member of
        the old group can still give it that group; otherwise the group's permissions are narrowed. */
    void keepAttributes (int fd, const struct stat& existing)
    {
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown (fd, existing.st_uid, existing.st_gid) != 0 &&
            ::fchown (fd, (uid_t) -1, existing.st_gid) != 0)
        {
            // Neither could be kept: the group's permissions are narrowed below.
        }
        struct stat now
        {
        };
        const bool sameGroup = ::fstat (fd, &now) == 0 && now.st_gid == existing.st_gid;
        // Also where the file-creation mask narrowed the mode it was created with.
        const mode_t mode = existing.st_mode & 07777;
        ::fchmod (fd, sameGroup ? mode : modeForAnotherGroup (mode));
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
    case Failure::specialFile:
        return FileReadMessages::specialFile() + ": " + path;
    case Failure::other:
    default:
        return utf8 ("쓰기에 실패했습니다") +
               (systemError != 0 ? " (" + juce::String (std::strerror (systemError)) + ")" : juce::String()) +
               ": " + path;
    }
}

juce::String SafeFileWriter::Outcome::warning() const
{
    if (failure != Failure::none || folderNotFlushed == 0)
        return {};
    return utf8 ("다만 폴더의 변경을 디스크에 기록하지 못했습니다 (") +
           juce::String (std::strerror (folderNotFlushed)) +
           (replaced ? utf8 ("). 곧바로 전원이 꺼지면 이전 파일이 남을 수 있습니다.")
                     : utf8 ("). 곧바로 전원이 꺼지면 저장한 파일이 사라질 수 있습니다."));
}

juce::String SafeFileWriter::Outcome::explain (const juce::String& message) const
{
    return failure == Failure::none ? message : message + " " + describeCause();
}

juce::String SafeFileWriter::savedLine (const juce::String& saved, const juce::String& warning)
{
    return warning.isEmpty() ? saved : saved + "   " + warning;
}

SafeFileWriter::WriteCall& SafeFileWriter::writeCallForTests()
{
    static WriteCall call;
    return call;
}

SafeFileWriter::SyncCall& SafeFileWriter::syncCallForTests()
{
    static SyncCall call;
    return call;
}

SafeFileWriter::CreatedCall& SafeFileWriter::temporaryCreatedForTests()
{
    static CreatedCall call;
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
    if (SpecialFiles::isSpecialFile (destination))
        return {Failure::specialFile, 0, destination};
    if (!folder.isDirectory())
        return failed (ENOENT, folder);

    struct stat existing
    {
    };
    const bool replacing = ::stat (destination.getFullPathName().toRawUTF8(), &existing) == 0;

    removeStaleTemporaries (destination);
    juce::File temporary;
    const int fd = createTemporary (destination, creationMode (replacing, existing), temporary);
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
    if (error == 0)
        error = flush (fd);
    // The target's mode is read again as late as it can be: a flush of a large file takes a while, and a
    // chmod made meanwhile would otherwise be undone by the rename.
    if (error == 0)
        narrowToTarget (fd, destination);
    if (::close (fd) != 0 && error == 0)
        error = errno;
    // A pipe or device put in the target's place while the file was written is not renamed over either.
    const bool special = error == 0 && SpecialFiles::isSpecialFile (destination);
    if (error == 0 && !special &&
        ::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        error = errno;
    if (error == 0 && !special)
    {
        // The new file is in place: the save has happened. A folder that cannot be flushed (or not even
        // opened, as a folder the user may write to but not read) only leaves its name unsure after a
        // power cut.
        Outcome saved;
        saved.replaced = replacing;
        saved.folderNotFlushed = flushFolder (folder);
        if (saved.folderNotFlushed != 0)
            saved.place = folder;
        return saved;
    }

    ::unlink (temporary.getFullPathName().toRawUTF8());
    if (special)
        return {Failure::specialFile, 0, destination};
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
