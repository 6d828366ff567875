/*
 * Exercises the safe writer against a real file system: links, permissions, ownership, leftover
 * temporaries, flush order, failures and their messages. Most tests put an old file in a scratch
 * folder, save over it, then inspect content, mode, owner and the number of files left. Hooks for
 * creating, writing and flushing let a test act in the middle of a save; they are shared by the
 * whole process, so each has to be cleared before the objects it captures go away. Cases that need
 * other users or real mounts run in forked children that report through their exit code, and are
 * skipped or reduced without root.
 */
#include "session/ReportFileDialogs.h"
#include "session/SafeFileWriter.h"
#include "session/SessionFile.h"
#include "tests/OrdinaryUser.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tzo::test;
using Writer = Session::SafeFileWriter;
using Failure = Writer::Failure;

namespace
{
// Follows links, so a link reports its target's mode. The mask keeps the set-id and sticky bits
// along with the nine permission bits. A file that cannot be examined gives 0, the same as a file
// with no permissions.
mode_t modeOf (const juce::File& file)
{
    struct stat st
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Uses lstat because stat would follow the link and report on the file behind it.
bool isLink (const juce::File& file)
{
    struct stat st
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK (st.st_mode);
}

// The text is stored in the link as given: a relative one is resolved from the link's own folder,
// and its target need not exist, which is how the dangling and looping links are made.
void makeLink (const juce::String& pointsTo, const juce::File& link)
{
    ASSERT_EQ (::symlink (pointsTo.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}

Writer::Outcome write (const juce::File& target, const juce::String& text)
{
    return Writer::writeText (target, text);
}

// Counts whatever has the name, including a dangling link, a folder or a fifo, without following
// or opening it.
bool isThere (const juce::File& file)
{
    struct stat st
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0;
}

// Describes the link itself where the name is one. A missing file gives an all-zero record, so its
// inode number reads as 0.
struct stat statOf (const juce::File& file)
{
    struct stat st
    {
    };
    ::lstat (file.getFullPathName().toRawUTF8(), &st);
    return st;
}

/** Sets the process's file-creation mask for one scope. */
struct ScopedUmask
{
    // The mask belongs to the whole process, so it has to be in place before the files under test
    // are created, and other threads see it too.
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask() { ::umask (previous); }
    mode_t previous;
};

/** Records the permissions and owner of each temporary file the writer creates, as they are the
    moment it exists. */
struct CreatedTemporaries
{
    // The hook captures this object, so the recorder must stay where it is and outlive the saves
    // it watches. The destructor clears the hook and does not bring back an earlier one, so two
    // recorders must not overlap.
    CreatedTemporaries()
    {
        Writer::temporaryCreatedForTests() = [this] (int fd, const juce::File&)
        {
            struct stat st
            {
            };
            ::fstat (fd, &st);
            modes.push_back (st.st_mode & 07777);
            owners.push_back (st.st_uid);
            // Runs after the mode and owner were recorded, so whatever the callback does to the
            // file does not show in those lists.
            if (onCreated)
                onCreated (fd);
        };
    }
    ~CreatedTemporaries() { Writer::temporaryCreatedForTests() = nullptr; }

    std::vector<mode_t> modes;
    std::vector<uid_t> owners;
    std::function<void (int fd)> onCreated;
};

// One hour is enough for the writer to take a temporary as stale; files just made are spared.
void makeOld (const juce::File& file)
{
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
}

/** Runs body in a child process with a mount namespace of its own (so that mounts made there vanish
    with it) and returns its exit code; -1 when no such process can be made here, with what failed in
    `whyNot`. */
int inPrivateMountNamespace (const std::function<int()>& body, juce::String& whyNot)
{
    // Results to tell apart: -1 means the set-up was not possible and the caller should skip, -2
    // that the fork or wait failed or the child did not exit normally, and anything else is what
    // body returned. Exit code 100 is reserved for a refused set-up, so body must not return it.
    if (::geteuid() != 0)
    {
        whyNot = "needs root to mount a small disk in a private mount namespace";
        return -1;
    }
    int reasons[2];
    if (::pipe (reasons) != 0)
    {
        whyNot = juce::String ("a pipe to the child failed: ") + juce::String (std::strerror (errno));
        return -1;
    }
    // The child is a copy of the test program and leaves with _exit, so exit handlers and buffered
    // output inherited from the parent are not run or printed twice. Changes it makes to variables
    // stay in the child.
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (reasons[0]);
        // The call that failed and its errno's text go back to the parent, which skips with them.
        auto refuse = [&] (const char* call)
        {
            // Fetched before the first write to the pipe, which could itself change errno.
            const char* error = std::strerror (errno);
            for (const char* part : {call, " failed: ", error})
                if (::write (reasons[1], part, std::strlen (part)) < 0)
                    break;
            ::_exit (100);
        };
        if (::unshare (CLONE_NEWNS) != 0)
            refuse ("unshare (CLONE_NEWNS) for a private mount namespace");
        // Many systems share mount changes between namespaces. Without making the whole tree
        // private, a disk mounted in the child would appear in the parent's view as well.
        if (::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            refuse ("mount (\"/\", MS_REC | MS_PRIVATE) to keep the namespace's mounts private");
        ::close (reasons[1]);
        ::_exit (body());
    }
    ::close (reasons[1]);
    std::string reason;
    char buffer[256];
    // Reads until end of file, which comes only when every write end is closed: the parent has
    // just closed its own, and the child closes its copy before running body or by exiting. An
    // empty result therefore means that no refusal was reported.
    for (ssize_t n; (n = ::read (reasons[0], buffer, sizeof (buffer))) > 0;)
        reason.append (buffer, (size_t) n);
    ::close (reasons[0]);
    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || !WIFEXITED (status))
        return -2;
    // Any other code came from body; 100 is the one used when the namespace could not be set up.
    if (WEXITSTATUS (status) != 100)
        return WEXITSTATUS (status);
    whyNot = reason.empty() ? juce::String ("the child could not make a private mount namespace")
                            : juce::String (reason);
    return -1;
}
} // namespace

// Replacing a link by renaming over it would cut it off from its target, so the writer has to find
// the end of the chain first and do its work there. Covered are a relative link, an absolute one
// into another folder, a link to a link, and a link to a file that is not there yet.
TEST (SafeFileWriter, WritesThroughSymbolicLinksToTheirTargets)
{
    ScratchFolder dir, elsewhere;
    dir.file ("real.tzo").replaceWithText ("old");
    elsewhere.file ("far.tzo").replaceWithText ("old");
    makeLink ("real.tzo", dir.file ("relative.tzo"));
    makeLink (elsewhere.file ("far.tzo").getFullPathName(), dir.file ("absolute.tzo"));
    makeLink ("relative.tzo", dir.file ("chain.tzo"));
    makeLink ("not-yet.tzo", dir.file ("dangling.tzo"));

    const struct
    {
        const char* link;
        juce::File target;
    } cases[]{{"relative.tzo", dir.file ("real.tzo")},
              {"absolute.tzo", elsewhere.file ("far.tzo")},
              {"chain.tzo", dir.file ("real.tzo")},
              {"dangling.tzo", dir.file ("not-yet.tzo")}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        const auto link = dir.file (c.link);
        // Names the link, so the check shows that this save reached the target; real.tzo is
        // written both directly behind relative.tzo and through the chain.
        const juce::String text = juce::String ("new through ") + c.link;
        EXPECT_EQ (Writer::finalTarget (link), c.target);
        ASSERT_TRUE ((bool) write (link, text));
        EXPECT_TRUE (isLink (link)) << "the link stays a link";
        EXPECT_EQ (c.target.loadFileAsString(), text);
    }
    // Two ordinary files, real.tzo and the newly made not-yet.tzo, and the four links.
    EXPECT_EQ (dir.numFiles(), 2 + 4) << "no temporary file left, no file put in place of a link";
    EXPECT_EQ (elsewhere.numFiles(), 1);

    // A loop of links cannot be written, and stays as it was.
    makeLink ("loop-b.tzo", dir.file ("loop-a.tzo"));
    // Each link now names the other, so following them never ends at a file.
    makeLink ("loop-a.tzo", dir.file ("loop-b.tzo"));
    EXPECT_FALSE ((bool) write (dir.file ("loop-a.tzo"), "x"));
    EXPECT_TRUE (isLink (dir.file ("loop-a.tzo")));
    EXPECT_TRUE (isLink (dir.file ("loop-b.tzo")));
}

// Replacing a file gives it a new inode, whose mode would otherwise come from the creation mask.
// Mode 0400 is among the cases because the old file need not be writable: the rename needs rights
// on the folder, not on the file.
TEST (SafeFileWriter, KeepsTheReplacedFilesPermissions)
{
    ScratchFolder dir;
    for (const mode_t mode : {0600u, 0640u, 0604u, 0755u, 0400u})
    {
        SCOPED_TRACE (mode);
        const auto file = dir.file ("job.tzo");
        file.replaceWithText ("old");
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
        ASSERT_TRUE ((bool) write (file, "new"));
        EXPECT_EQ (modeOf (file), mode);
        EXPECT_EQ (file.loadFileAsString(), "new");
    }

    // Through a link: the target keeps its own permissions.
    dir.file ("private.tzo").replaceWithText ("old");
    ::chmod (dir.file ("private.tzo").getFullPathName().toRawUTF8(), 0600);
    makeLink ("private.tzo", dir.file ("link.tzo"));
    ASSERT_TRUE ((bool) write (dir.file ("link.tzo"), "new"));
    EXPECT_EQ (modeOf (dir.file ("private.tzo")), 0600u);

    // A new file gets what the user's file-creation mask allows.
    const mode_t mask = ::umask (0);
    ::umask (mask);
    ASSERT_TRUE ((bool) write (dir.file ("fresh.tzo"), "new"));
    // The mask can be read only by setting it, hence the two calls above that clear it and put it
    // back. With a mask of 022 the new file gets 0666 & ~022 = 0644.
    EXPECT_EQ (modeOf (dir.file ("fresh.tzo")), 0666u & ~mask);
}

// A temporary holds the new content under another name, so for the length of the save it could
// expose what the old file kept private. Correct permissions at the end would not show that, which
// is why the mode is caught at creation.
TEST (SafeFileWriter, TheTemporaryFileIsNeverWiderThanTheFileItReplaces)
{
    // No file-creation mask narrows what the writer asks for: what it creates is what it asked for.
    const ScopedUmask noMask (0);
    ScratchFolder dir;
    const bool root = ::geteuid() == 0;
    const struct
    {
        mode_t mode;
        uid_t owner; // the replaced file's owner; handing a file to another needs root
    } cases[]{{0600, ::geteuid()}, {0640, ::geteuid()}, {0400, ::geteuid()},
              {0604, ::geteuid()}, {0755, ::geteuid()}, {0640, root ? 65534u : ::geteuid()}};
    // The last case hands the file to user 65534 when run as root; otherwise it falls back to the
    // current user and repeats an earlier case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << std::oct << c.mode << " owned by " << std::dec << c.owner);
        const auto file = dir.file ("private.tzo");
        file.replaceWithText ("old");
        ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), c.owner,
                            c.owner == ::geteuid() ? ::getegid() : c.owner),
                   0);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), c.mode), 0);
        CreatedTemporaries created;
        ASSERT_TRUE ((bool) write (file, "new"));
        ASSERT_EQ (created.modes.size(), 1u);
        // Leaves the bits the temporary has and the old file lacked. For a 0640 file a temporary
        // of 0600 leaves 0, while 0644 would leave 0004 and fail.
        EXPECT_EQ (created.modes[0] & ~c.mode, 0u) << "created with more permissions than the replaced file";
        if (created.owners[0] != c.owner)
        {
            // Until ownership is handed over, the temporary's group is not yet known to be the old
            // file's, so even group rights that the old file grants must not be given.
            EXPECT_EQ (created.modes[0] & 077, 0u) << "readable by others before it was handed to its owner";
        }
        EXPECT_EQ (modeOf (file), c.mode);
        EXPECT_EQ (statOf (file).st_uid, c.owner);
        EXPECT_EQ (file.loadFileAsString(), "new");
        // Deleted so that the next case starts from a file made by the test's own user, whatever
        // owner this one ended with.
        ASSERT_TRUE (file.deleteFile());
    }

    // A new file is made as any program makes one.
    CreatedTemporaries created;
    ASSERT_TRUE ((bool) write (dir.file ("fresh.tzo"), "new"));
    ASSERT_EQ (created.modes.size(), 1u);
    EXPECT_EQ (created.modes[0], 0666u);
}

// A leftover is removed only when everything fits: a leading dot, this file's full name, .tmp and
// a short run of lowercase hex digits, an ordinary file, old enough, and owned by the user who
// saves. Each row that must survive breaks one of these; nine digits, capitals, a further suffix
// or another file's name are enough.
TEST (SafeFileWriter, ASaveRemovesOnlyTheStaleTemporariesOfItsOwnFile)
{
    ScratchFolder dir;
    const auto target = dir.file ("job.tzo");
    target.replaceWithText ("old");
    dir.file ("victim").replaceWithText ("not ours");
    enum Kind
    {
        file,
        folder,
        link,
        fifo
    };
    const struct
    {
        const char* name;
        Kind kind;
        bool old;
        bool removed;
    } cases[]{
        {".job.tzo.tmp1a2b3c4d", file, true, true},
        {".job.tzo.tmp7", file, true, true},
        {".job.tzo.tmpdeadbeef", file, false, false}, // just made: maybe by a save not yet holding it
        {".job.tzo.tmp123456789", file, true, false},
        {".job.tzo.tmpABCDEF12", file, true, false},
        {".job.tzo.tmp12x", file, true, false},
        {".job.tzo.tmp", file, true, false},
        {".job.tzo.tmp1a2b3c4d.bak", file, true, false},
        {".other.tzo.tmp1234abcd", file, true, false},
        {".job.tzo.other.tmp1234abcd", file, true, false},
        {"job.tzo.tmp1234abcd", file, true, false},
        {".job.tzo.tmpcafe0001", folder, true, false},
        {".job.tzo.tmpcafe0002", link, true, false},
        {".job.tzo.tmpcafe0003", fifo, true, false},
    };
    // All entries are made before the single save, so one clean-up pass has to tell them apart.
    for (const auto& c : cases)
    {
        const auto f = dir.file (c.name);
        switch (c.kind)
        {
        case file:
            f.replaceWithText ("left by a killed save");
            break;
        case folder:
            ASSERT_TRUE (f.createDirectory().wasOk());
            break;
        case link:
            makeLink ("victim", f);
            break;
        case fifo:
            ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
            break;
        }
        if (c.old)
            makeOld (f);
    }

    ASSERT_TRUE ((bool) write (target, "new"));
    EXPECT_EQ (target.loadFileAsString(), "new");
    for (const auto& c : cases)
        EXPECT_EQ (isThere (dir.file (c.name)), !c.removed) << c.name;
    // The stale-looking link led here: neither removing through it nor writing through it may
    // touch the file behind it.
    EXPECT_EQ (dir.file ("victim").loadFileAsString(), "not ours");

    // A stale temporary of another user is left to its owner.
    if (::geteuid() == 0)
    {
        // Its name, kind and age all fit, so the owner alone is what spares it. Only root can make
        // such a file here, hence the condition.
        const auto theirs = dir.file (".job.tzo.tmp0000abcd");
        theirs.replaceWithText ("someone else's");
        ASSERT_EQ (::chown (theirs.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        makeOld (theirs);
        ASSERT_TRUE ((bool) write (target, "newer"));
        EXPECT_TRUE (theirs.existsAsFile());
    }
}

// Age alone cannot show that a temporary is abandoned, because a slow save may have made it long
// ago. The first save is stopped halfway while a second one runs its own clean-up beside it.
TEST (SafeFileWriter, ASaveLeavesTheTemporaryOfAnotherSaveOfTheSameFileThatIsStillWriting)
{
    ScratchFolder dir;
    const auto target = dir.file ("job.tzo");
    target.replaceWithText ("old");

    // The first save is held at its first write, with a temporary file that looks an hour old.
    juce::WaitableEvent entered, release;
    std::atomic<bool> first{true};
    Writer::writeCallForTests() = [&] (int fd, const void* data, size_t n)
    {
        // The exchange lets exactly one call through to the wait. The second save finds the flag
        // already false and writes at once, otherwise both would hang until the time limit.
        if (first.exchange (false))
        {
            entered.signal();
            release.wait (120000);
        }
        return (long) ::write (fd, data, n);
    };
    CreatedTemporaries created;
    created.onCreated = [] (int fd)
    {
        // Leaves the access time alone and moves the modification time back 3600 seconds. It is
        // set at creation, and the held save has not written since, so the false age is still
        // there when the second save looks.
        const timespec times[2]{{0, UTIME_OMIT}, {::time (nullptr) - 3600, 0}};
        ::futimens (fd, times);
    };
    Writer::Outcome held;
    std::thread saving ([&] { held = write (target, "from the held save"); });
    // Waits until the first save is inside its write call, which means that its temporary exists
    // before the second save starts.
    ASSERT_TRUE (entered.wait (120000));

    // Runs to its end while the first is still held; only then is the first released. Its rename
    // comes last, so its content is the one that remains.
    const auto second = write (target, "from the second save");
    release.signal();
    saving.join();
    // Cleared after the join, since the saving thread may call the hook until it ends, and the
    // hook uses this function's variables.
    Writer::writeCallForTests() = nullptr;

    EXPECT_TRUE ((bool) second);
    EXPECT_TRUE ((bool) held) << held.describeCause();
    EXPECT_EQ (target.loadFileAsString(), "from the held save");
    EXPECT_EQ (dir.numFiles(), 1) << "no temporary file is left behind";
}

// Simulated errors cover what is hard to provoke, and real targets cover the rest. In each case
// the outcome has to carry both a kind and a text naming the folder concerned, while job.tzo keeps
// its content and stays the only file.
TEST (SafeFileWriter, FailuresNameTheirCauseAndKeepTheOldFile)
{
    ScratchFolder dir;
    const auto file = dir.file ("job.tzo");
    const auto folder = dir.folder.getFullPathName();
    struct Case
    {
        const char* name;
        // A non-zero value is the errno that the failing write reports; several of them may lead
        // to one kind, as ENOSPC and EDQUOT both do to noSpace.
        int error; // 0: a real target that cannot be written
        juce::File target;
        Failure failure;
        juce::String cause;
    };
    const Case cases[]{
        {"full disk", ENOSPC, file, Failure::noSpace, u8s ("디스크에 남은 공간이 없습니다: ") + folder},
        {"quota", EDQUOT, file, Failure::noSpace, u8s ("디스크에 남은 공간이 없습니다: ") + folder},
        {"no permission", EACCES, file, Failure::noPermission, u8s ("쓰기 권한이 없습니다: ") + folder},
        {"read-only disk", EROFS, file, Failure::readOnlyDisk, u8s ("읽기 전용 디스크입니다: ") + folder},
        {"input/output error", EIO, file, Failure::other,
         u8s ("쓰기에 실패했습니다 (") + juce::String (std::strerror (EIO)) + "): " + folder},
        {"missing folder", 0, dir.file ("gone/job.tzo"), Failure::folderMissing,
         u8s ("폴더가 없습니다: ") + dir.file ("gone").getFullPathName()},
        {"missing folders", 0, dir.file ("gone/deeper/job.tzo"), Failure::folderMissing,
         u8s ("폴더가 없습니다: ") + dir.file ("gone/deeper").getFullPathName()},
        {"a folder of that name", 0, dir.folder, Failure::targetIsFolder,
         u8s ("같은 이름의 폴더가 있습니다: ") + folder},
        {"no name", 0, juce::File(), Failure::folderMissing, u8s ("폴더가 없습니다: ")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.replaceWithText ("previous content");
        Writer::Outcome outcome;
        {
            // Held by pointer so that it exists only for cases with an error number, and in a
            // block of its own so that writing works again before the results are read.
            std::unique_ptr<FailingWrites> failing;
            if (c.error != 0)
                failing = std::make_unique<FailingWrites> (5, c.error);
            // Longer than the 5 given to FailingWrites, so the save cannot complete before the
            // failure strikes.
            outcome = write (c.target, "a new content that is longer than five bytes");
        }
        EXPECT_FALSE ((bool) outcome);
        EXPECT_EQ (outcome.failure, c.failure);
        EXPECT_EQ (outcome.describeCause(), c.cause);
        EXPECT_EQ (outcome.explain ("Message."), "Message. " + c.cause);
        EXPECT_EQ (file.loadFileAsString(), "previous content");
        EXPECT_EQ (dir.numFiles(), 1) << "no temporary file is left behind";
    }

    const auto ok = write (file, "fine");
    EXPECT_TRUE ((bool) ok);
    EXPECT_TRUE (ok.describeCause().isEmpty());
    // A success has no cause, so the message comes back without the space and text that a failure
    // adds.
    EXPECT_EQ (ok.explain ("Saved."), "Saved.");
}

/** Records each flush the writer makes: what was flushed and what the target was at that moment. */
struct RecordedFlushes
{
    // The inode numbers tie a flush to a file whatever its name is at the time, since a rename
    // keeps the inode. An entry tells whether a folder or a file was flushed, how long it was, and
    // which file the target's name led to at that moment.
    struct Flush
    {
        bool folder = false;
        ino_t flushed = 0;
        off_t size = 0;
        ino_t targetThen = 0;
    };

    // With failWith at 0 the flush is really carried out. Otherwise it is recorded, and the writer
    // is told that it failed with that errno.
    RecordedFlushes (const juce::File& targetToWatch, int failWith = 0) : target (targetToWatch)
    {
        Writer::syncCallForTests() = [this, failWith] (int fd)
        {
            struct stat st
            {
            };
            ::fstat (fd, &st);
            flushes.push_back ({S_ISDIR (st.st_mode), st.st_ino, st.st_size, statOf (target).st_ino});
            if (failWith != 0)
            {
                // Set last, since the calls above may change errno and the writer reads it
                // straight after the return.
                errno = failWith;
                return -1;
            }
            return ::fsync (fd);
        };
    }
    ~RecordedFlushes() { Writer::syncCallForTests() = nullptr; }

    juce::File target;
    std::vector<Flush> flushes;
};

// The order is what survives a power cut. If the rename reached the disk before the data, the name
// could lead to an incomplete file; if the folder were not flushed after it, the rename itself
// could be lost.
TEST (SafeFileWriter, TheNewFileIsOnTheDiskBeforeItReplacesTheTargetAndItsNameAfter)
{
    ScratchFolder dir;
    const auto target = dir.file ("job.tzo");
    target.replaceWithText ("old");
    const auto oldInode = statOf (target).st_ino;
    const juce::String text = "the new content";
    {
        RecordedFlushes recorded (target);
        ASSERT_TRUE ((bool) write (target, text));
        // One flush for the new file and one for its folder, in that order.
        ASSERT_EQ (recorded.flushes.size(), 2u);

        const auto& file = recorded.flushes[0];
        EXPECT_FALSE (file.folder);
        // The text is ASCII, so its length in characters is its length in bytes.
        EXPECT_EQ (file.size, (off_t) text.length()) << "flushed once every byte was written";
        EXPECT_EQ (file.targetThen, oldInode) << "flushed while the target was still the old file";
        EXPECT_EQ (statOf (target).st_ino, file.flushed)
            << "the flushed file is the one that replaced the target";

        const auto& folder = recorded.flushes[1];
        EXPECT_TRUE (folder.folder);
        // The folder flushed is the one holding the target, since that is where the rename changed
        // an entry.
        EXPECT_EQ (folder.flushed, statOf (dir.folder).st_ino);
        EXPECT_EQ (folder.targetThen, file.flushed) << "the folder is flushed after the rename";
    }
    EXPECT_EQ (target.loadFileAsString(), text);

    // A flush that fails leaves the old file as it was, and no temporary file.
    {
        RecordedFlushes failing (target, EIO);
        const auto outcome = write (target, "never on the disk");
        EXPECT_FALSE ((bool) outcome);
        EXPECT_EQ (outcome.systemError, EIO);
        // The save stops at the file's flush: no rename took place, so there was no folder change
        // to flush.
        EXPECT_EQ (failing.flushes.size(), 1u);
    }
    EXPECT_EQ (target.loadFileAsString(), text);
    EXPECT_EQ (dir.numFiles(), 1);
}

// A user who narrows the file during a save must not see the older, wider mode return with the new
// file. The result keeps only the bits present both before and during: 0640 and 0604 share 0600,
// and widening 0600 to 0666 adds nothing.
TEST (SafeFileWriter, PermissionsTakenAwayWhileASaveRunsStayTakenAway)
{
    // Fixes what a new file would get, 0644, so the last case shows the 0600 set meanwhile winning
    // over it whatever mask the tests are run with.
    const ScopedUmask mask (022);
    ScratchFolder dir;
    const auto target = dir.file ("job.tzo");
    const struct
    {
        const char* name;
        mode_t before; // 0: no file before the save
        mode_t during;
        mode_t after;
    } cases[]{
        {"made private", 0644, 0600, 0600},   {"group may read", 0644, 0640, 0640},
        {"others only", 0640, 0604, 0600},    {"widened: not followed", 0600, 0666, 0600},
        {"made while saving", 0, 0600, 0600},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        target.deleteFile();
        if (c.before != 0)
        {
            target.replaceWithText ("old");
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.before), 0);
        }
        const auto outcome =
            Writer::writeStreamed (target,
                                   [&] (const Writer::Sink& sink)
                                   {
                                       // The sink is called twice so that the change of mode falls
                                       // between two pieces of one save, after it began and before
                                       // the target is replaced.
                                       sink ("first half, ", 12);
                                       if (c.before == 0)
                                           target.replaceWithText ("made by another");
                                       ::chmod (target.getFullPathName().toRawUTF8(), c.during);
                                       sink ("second half", 11);
                                   });
        ASSERT_TRUE ((bool) outcome) << outcome.describeCause();
        // In the last case this also shows that the file made by another in the meantime was
        // replaced.
        EXPECT_EQ (target.loadFileAsString(), "first half, second half");
        EXPECT_EQ (modeOf (target), c.after);
    }
}

// Checks that errors from real disks and folders lead to the same kinds as the simulated ones. The
// bodies return 101 to 104 when a step of their own fails or the old file was harmed, so such a
// result cannot pass for the expected failure.
TEST (SafeFileWriter, RealFullDiskReadOnlyDiskAndForbiddenFolder)
{
    // Each case runs in a child process with mounts of its own; the child's exit code is the failure.
    ScratchFolder dir;
    const auto mountPoint = dir.file ("disk");
    ASSERT_TRUE (mountPoint.createDirectory().wasOk());
    const auto path = mountPoint.getFullPathName().toStdString();
    const auto target = mountPoint.getChildFile ("job.tzo");
    // 16 characters repeated 65536 times give 1,048,576 bytes, sixteen times the size of the disk.
    const juce::String big = juce::String::repeatedString ("0123456789abcdef", 64 * 1024); // 1 MiB

    auto check = [&] (const char* name, const std::function<int()>& body, Failure expected)
    {
        SCOPED_TRACE (name);
        juce::String whyNot;
        const int code = inPrivateMountNamespace (body, whyNot);
        // Leaves only this lambda, so the remaining checks still run, each with its own skip.
        if (code == -1)
            GTEST_SKIP() << whyNot;
        EXPECT_EQ (code, (int) expected);
    };

    // A 64 KiB disk that holds the old file: the new 1 MiB one does not fit.
    check (
        "full disk",
        [&]
        {
            if (::mount ("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
                return 101;
            target.replaceWithText ("old");
            const auto outcome = write (target, big);
            // The old content has to be intact and the file alone in its folder: a half-written
            // temporary left on a full disk would keep taking up the space that ran out.
            return target.loadFileAsString() == "old" &&
                           target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*") == 1
                       ? (int) outcome.failure
                       : 102;
        },
        Failure::noSpace);

    check (
        "read-only disk",
        [&]
        {
            if (::mount ("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
                return 101;
            target.replaceWithText ("old");
            // Remounted only after the old file was written, since nothing could be put on the
            // disk afterwards.
            if (::mount ("none", path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return 103;
            const auto outcome = write (target, "new");
            return target.loadFileAsString() == "old" ? (int) outcome.failure : 102;
        },
        Failure::readOnlyDisk);

    // Root may write anywhere: an ordinary user in a folder of root's that only root may write to.
    check (
        "forbidden folder",
        [&]
        {
            // The order matters: the mode is changed while still root, and the group before the
            // user, because after setuid the process no longer has the right to change its group.
            if (::chmod (path.c_str(), 0755) != 0 || ::setgid (65534) != 0 || ::setuid (65534) != 0)
                return 104;
            return (int) write (target, "new").failure;
        },
        Failure::noPermission);
}

// HOME is pointed at an empty folder for the two lookups and put back before anything is checked,
// so later tests see the real one.
TEST (SafeFileWriter, TheProposedDocumentsFolderExists)
{
    // An account whose documents folder was never made: proposing a file makes it.
    ScratchFolder home;
    const juce::String oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    const auto proposed = ReportFileDialogs::proposedFile ("job", "20250101-1230", "tzo");
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    ::setenv ("HOME", oldHome.toRawUTF8(), 1);

    EXPECT_TRUE (documents.isAChildOf (home.folder)) << documents.getFullPathName();
    EXPECT_EQ (proposed.getParentDirectory(), documents);
    EXPECT_TRUE (documents.isDirectory());
    // The proposal can be saved as it stands, with no folder to make first.
    EXPECT_TRUE ((bool) write (proposed, "saved as proposed"));
}

// Flushing a large file takes a while: a chmod of the target made meanwhile is still in force after the save.
TEST (SafeFileWriter, PermissionsTakenAwayWhileTheNewFileIsFlushedStayTakenAway)
{
    // Keeps the modes given to the files in the table independent of the mask the tests are
    // started with.
    const ScopedUmask mask (022);
    ScratchFolder dir;
    const auto target = dir.file ("job.tzo");
    const struct
    {
        mode_t before;
        mode_t duringFlush;
        // Again the bits common to both: 0664 and 0640 give 0640, while 0640 and 0604 give 0600.
        mode_t after;
    } cases[]{{0644, 0600, 0600}, {0664, 0640, 0640}, {0640, 0604, 0600}, {0600, 0644, 0600}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << std::oct << c.before << " -> " << c.duringFlush);
        target.replaceWithText ("old");
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.before), 0);
        int flushesOfFiles = 0;
        // Changes the mode at the last step before the rename, when all bytes are written. A
        // writer that looked at the target's permissions only before flushing would bring the old
        // ones back.
        Writer::syncCallForTests() = [&] (int fd)
        {
            struct stat st
            {
            };
            // The folder is flushed through the same hook, so the file type is tested first; the
            // counter then goes up for regular files only, and the first of them triggers the
            // change.
            if (::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && flushesOfFiles++ == 0)
                ::chmod (target.getFullPathName().toRawUTF8(), c.duringFlush);
            return ::fsync (fd);
        };
        const auto outcome = write (target, "new");
        // Cleared before the assertion, which may leave the loop while the hook still refers to
        // its variables.
        Writer::syncCallForTests() = nullptr;
        ASSERT_TRUE ((bool) outcome) << outcome.describeCause();
        // Also proves that the hook ran and the mode was really changed during the save.
        EXPECT_EQ (flushesOfFiles, 1);
        EXPECT_EQ (target.loadFileAsString(), "new");
        EXPECT_EQ (modeOf (target), c.after);
    }
}

namespace
{
/** Runs body in a child process as another user (uid, primary group gid, and the supplementary groups) and
    returns its exit code; -1 when this process cannot become another user (it is not root). */
int asAnotherUser (uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<int()>& body)
{
    // Only root may take on another identity, so this is tested before forking; the caller can
    // then tell "cannot be tried" from a failed attempt.
    if (::geteuid() != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Groups first and the user last: setuid gives up the right to make the other two calls.
        // The inherited supplementary groups are replaced as a whole, so an empty list leaves the
        // child in its primary group alone. Exit code 120 marks a refused change.
        if (::setgroups (groups.size(), groups.data()) != 0 || ::setgid (gid) != 0 || ::setuid (uid) != 0)
            ::_exit (120);
        ::_exit (body());
    }
    int status = 0;
    // 121 stands for a child that could not be made, waited for or ended normally; like 120 it
    // fails the caller's comparison with Failure::none.
    if (child < 0 || ::waitpid (child, &status, 0) != child || !WIFEXITED (status))
        return 121;
    return WEXITSTATUS (status);
}
} // namespace

// In a folder several users write to, a user who saves over another's file cannot keep its owner. The new
// file keeps the old group where the saver belongs to it; otherwise it has the saver's group, which gets no
// more than others had: the old group loses what it could not keep, and the saver's group gains nothing.
TEST (SafeFileWriter, SavingOverAnotherUsersFileKeepsItsGroupOrGivesTheNewGroupNoMoreThanOthers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of other users and to save as another user";
    constexpr uid_t owner = 2001, saver = 2003;
    constexpr gid_t ownersGroup = 2002, saversGroup = 2004;
    ScratchFolder dir;
    // Lets the other user create and rename files here. Setting exactly 0777 also leaves the
    // sticky bit off, with which a user could not replace a file of someone else.
    ASSERT_EQ (::chmod (dir.folder.getFullPathName().toRawUTF8(), 0777), 0);
    const auto target = dir.file ("shared.tzo");
    // Where the group is lost, its new bits are those that both the old group and others had. 0664
    // has 6 and 4, which leaves 4 and gives 0644; 0624 has 2 and 4, which share nothing and give
    // 0604.
    const struct
    {
        const char* name;
        uid_t fileOwner;
        mode_t before;
        bool saverInGroup;
        gid_t groupAfter;
        mode_t after;
    } cases[]{
        {"in the group", owner, 0660, true, ownersGroup, 0660},
        {"not in the group", owner, 0660, false, saversGroup, 0600},
        {"not in the group, others may read", owner, 0664, false, saversGroup, 0644},
        {"not in the group, group may do less than others", owner, 0624, false, saversGroup, 0604},
        {"own file of a group the saver is in", saver, 0640, true, ownersGroup, 0640},
        {"own file of a group the saver left", saver, 0660, false, saversGroup, 0600},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        target.replaceWithText ("old");
        ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), c.fileOwner, ownersGroup), 0);
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.before), 0);
        // The saver's primary group is a different one in every case, so membership in the file's
        // group comes from this list alone.
        const auto groups = c.saverInGroup ? std::vector<gid_t>{ownersGroup} : std::vector<gid_t>{};
        const int code =
            asAnotherUser (saver, saversGroup, groups,
                           [&] { return (int) write (target, "saved by another user").failure; });
        ASSERT_EQ (code, (int) Failure::none);
        const auto st = statOf (target);
        // The saver owns the result in every case, because an ordinary user cannot give a file
        // away.
        EXPECT_EQ (st.st_uid, saver);
        EXPECT_EQ (st.st_gid, c.groupAfter);
        EXPECT_EQ (st.st_mode & 07777, c.after) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ (target.loadFileAsString(), "saved by another user");
        EXPECT_EQ (dir.numFiles(), 1) << "no temporary file is left behind";
    }
}

// A folder the user may write to but not read (mode 0333) cannot be opened to be flushed after the rename:
// the save has happened all the same, and the writer says so, with a warning about the folder.
TEST (SafeFileWriter, AFolderThatCannotBeFlushedAfterTheRenameIsAWarningNotAFailure)
{
    // A folder is opened for reading to be flushed, which mode 0333 forbids, while creating and
    // renaming inside it need only write and enter rights. The save thus succeeds up to the last
    // step and fails there with EACCES.
    ScratchFolder dir;
    const auto folder = dir.file ("drop box");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0333), 0);
    const auto target = folder.getChildFile ("job.tzo");
    const auto session = folder.getChildFile ("session.tzo");
    const auto record = makeFullRecord();

    // Root may open any folder: an ordinary user saves there (the folder lets others write and enter it).
    const auto outcome = runAsOrdinaryUser (
        [&]
        {
            juce::String text;
            // The first round makes the file and the second replaces it, so the two kinds of
            // warning come from the same target.
            for (const auto* content : {"first", "second"})
            {
                const auto written = write (target, content);
                text << ((bool) written ? "saved" : written.describeCause()) << " "
                     << juce::String (written.folderNotFlushed) << " " << written.warning() << "\n";
            }
            juce::String error, notice;
            // Saving a session passes the warning on in `notice` and still returns true, with
            // `error` left for real failures.
            const bool saved = Session::save (record, session, error, notice);
            text << (saved ? "session saved" : error) << " " << notice;
            return text;
        });
    // Only a save that replaced a file can leave the old one: a new file may be gone after a power cut.
    const auto notFlushed = u8s ("다만 폴더의 변경을 디스크에 기록하지 못했습니다 (") +
                            juce::String (std::strerror (EACCES)) + u8s ("). 곧바로 전원이 꺼지면 ");
    const auto ofNewFile = notFlushed + u8s ("저장한 파일이 사라질 수 있습니다.");
    const auto ofReplacedFile = notFlushed + u8s ("이전 파일이 남을 수 있습니다.");
    const auto savedLine = "saved " + juce::String (EACCES) + " ";
    // The session file is new, so its notice speaks of the saved file being lost, not of an old
    // one staying.
    EXPECT_EQ (outcome, savedLine + ofNewFile + "\n" + savedLine + ofReplacedFile + "\n" + "session saved " +
                            ofNewFile);
    EXPECT_EQ (target.loadFileAsString(), "second");
    Session::Data back;
    juce::String error;
    // Opening a file by its name needs no read right on the folder, so loading works while the
    // mode is still 0333.
    EXPECT_TRUE (Session::load (back, session, error)) << error;
    EXPECT_EQ (back.title, record.title);
    EXPECT_EQ (back.channels.size(), record.channels.size());

    // Listing the folder does need that right, so it is given back before the files are counted.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2) << "no temporary file is left";

    // Where the folder can be flushed there is nothing to warn about.
    const auto fine = write (dir.file ("job.tzo"), "fine");
    EXPECT_TRUE ((bool) fine);
    // 0 means that the folder was flushed; otherwise the field holds the errno of the attempt.
    EXPECT_EQ (fine.folderNotFlushed, 0);
    EXPECT_TRUE (fine.warning().isEmpty());
}
