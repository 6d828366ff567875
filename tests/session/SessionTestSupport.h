/*
 * Gives session tests their folders, sample records, comparison and simulated write failures. A
 * test typically builds a record with makeFullRecord, writes and rereads it in a ScratchFolder,
 * and passes both to firstDifference, whose text names what was lost. The program helpers let a
 * test hand a written file to an outside tool when one is installed. FailingWrites works through a
 * hook that belongs to SafeFileWriter, so it affects writers the test never touches directly, for
 * as long as the object lives.
 */
#pragma once

#include "session/SafeFileWriter.h"
#include "session/SessionData.h"
#include "tests/TestSupport.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <unistd.h>

namespace tzo::test
{
/** A fresh folder for one test, removed with the object. */
struct ScratchFolder
{
    // Test processes run side by side: a name nobody else can pick, so no one deletes another's folder.
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tzo-session-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    // Not juce::File::deleteRecursively: JUCE takes a socket or a block device for a folder (their mode
    // bits include S_IFDIR's) and leaves them, and the folder with them, behind.
    ~ScratchFolder()
    {
        std::error_code ignored;
        // The overload with an error code doesn't throw on a failed removal; an exception leaving
        // a destructor would end the whole test process. Symbolic links are removed themselves,
        // not followed.
        std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
    }
    // Only builds the path; nothing is created on disk.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    // Counts direct children only, hidden files included and subfolders not, so a temporary file
    // left beside the real one shows up in the number.
    int numFiles() const { return folder.getNumberOfChildFiles (juce::File::findFiles, "*"); }
    juce::File folder;
};

// For literals outside ASCII: juce::String's plain const char* constructor expects ASCII and would
// garble Korean text.
inline juce::String u8s (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The curves follow from the index alone, so two calls with the same arguments give identical
// channels. All three have curveSize points; callers that overwrite single points must ask for
// enough of them.
inline ChannelResult makeChannel (const juce::String& id, const juce::String& name, float delayMs,
                                  int curveSize = 64)
{
    ChannelResult c;
    c.id = id;
    c.name = name;
    c.colour = 0xff112233u;
    c.delayMs = delayMs;
    c.snrDb = 41.5f;
    c.polarityPositive = true;
    c.polarityCertain = true;
    c.sampleRate = 48000.0;
    for (int i = 0; i < curveSize; ++i)
    {
        c.ir.push_back (std::sin (0.37f * (float) i) / (float) (i + 1));
        c.magDb.push_back (-3.0f + 0.001f * (float) i * (float) i);
        // The phase isn't wrapped: it starts at 179.9 and at i = 51 reaches about -183.4, so
        // values beyond -180 have to survive as well.
        c.phaseDeg.push_back (179.9f - 7.123f * (float) i);
    }
    return c;
}

/** A record with something in every member, Korean texts and awkward values included. */
inline Session::Data makeFullRecord()
{
    Session::Data d;
    // Quotes, an ampersand and angle brackets are special in common text formats, so missing
    // escaping changes the title.
    d.title = u8s ("홍길동 님 튜닝 \"A&B\" <v2>");
    d.vehicle = u8s ("그랜저 IG / 2021");
    d.engineer = "Kim";
    // The line break at the end reveals a reader that trims the text.
    d.notes = u8s ("첫 줄\n둘째 줄\t탭\n");
    d.app = "0.4.0";
    d.reference = {-20.0f, 85.0f, -18.5f, 114.25f, true, "umik-1 7001234.txt"};

    auto a = makeChannel ("fl_tw", "FL Tweeter", 1.2f);
    // These points need at least 10 entries, which the default curve size provides. NaN is unequal
    // even to itself, so only a comparison of bits can confirm that it came back.
    a.ir[3] = std::numeric_limits<float>::quiet_NaN();
    a.magDb[5] = std::numeric_limits<float>::infinity();
    // Negative zero equals 0.0f under ==; a lost sign shows only in the bits.
    a.phaseDeg[7] = -0.0f;
    // The smallest positive float turns into zero if it is printed with too few decimals or
    // flushed.
    a.ir[9] = std::numeric_limits<float>::denorm_min();
    a.levelDb = -23.75f;
    a.levelKnown = true;
    // 17 points against the 64 of the first channel, so a reader can't assume one curve length for
    // all channels. This channel also leaves its level unset, where the first has one.
    auto b = makeChannel ("sub_c", u8s ("서브, \"센터\""), 3.45f, 17);
    b.colour = 0x00012345u; // a zero top byte gives a shorter hex text
    b.polarityPositive = false;
    b.polarityCertain = false;
    b.sampleRate = 96000.0;
    d.channels = {a, b};

    d.distortion.present = true;
    d.distortion.channelName = "Out: 3";
    d.distortion.freqs = {100.0f, 999.9f, 5000.0f};
    d.distortion.thdPct = {0.5f, 1.25f, 3.0f};
    d.distortion.rubBuzzPct = {0.01f, 0.02f, 0.03f};
    // The worst values repeat the last entry of the lists above: 3.0 % and 0.03 %, both at 5000
    // Hz.
    d.distortion.worstThdPct = 3.0f;
    d.distortion.worstThdHz = 5000.0f;
    d.distortion.worstRubPct = 0.03f;
    d.distortion.worstRubHz = 5000.0f;
    d.distortion.noiseFloorPct = 0.004f;

    d.acoustics.present = true;
    d.acoustics.edtMs = 123.4f;
    d.acoustics.t20Ms = 150.0f;
    d.acoustics.t30Ms = 160.0f;
    d.acoustics.c50Db = 8.5f;
    d.acoustics.c80Db = 12.25f;
    d.acoustics.d50Pct = 80.0f;
    d.acoustics.tsMs = 20.0f;
    d.acoustics.sti = 0.71f;
    d.acoustics.given = Session::Acoustics::Given::all();
    d.acoustics.bandCentres = {125.0f, 500.0f, 1000.0f, 1500.0f, 16000.0f};
    d.acoustics.bandT20Ms = {210.0f, 180.0f, 0.0f, 140.0f, 90.0f};
    return d;
}

/** The first member in which two records differ, bit for bit ("" when they are the same); createdAt is
    left out, since a save sets it to the time of saving. */
inline juce::String firstDifference (const Session::Data& a, const Session::Data& b)
{
    auto bits = [] (const std::vector<float>& x, const std::vector<float>& y)
    {
        // The sizes are compared first so that memcmp stays inside both buffers. Empty vectors
        // skip it because their data() may be null, which memcmp doesn't allow even for zero
        // bytes.
        return x.size() == y.size() &&
               (x.empty() || std::memcmp (x.data(), y.data(), x.size() * sizeof (float)) == 0);
    };
    // Both arguments must have the same type, since the size of the first is used for both.
    auto bit = [] (auto x, auto y) { return std::memcmp (&x, &y, sizeof (x)) == 0; };
    const std::pair<bool, const char*> members[] = {
        {a.title == b.title, "title"},
        {a.vehicle == b.vehicle, "vehicle"},
        {a.engineer == b.engineer, "engineer"},
        {a.notes == b.notes, "notes"},
        {a.app == b.app, "app"},
        {bit (a.reference.outputRefDBFS, b.reference.outputRefDBFS), "reference.outputRefDBFS"},
        {bit (a.reference.targetSPL, b.reference.targetSPL), "reference.targetSPL"},
        {bit (a.reference.inputTargetDBFS, b.reference.inputTargetDBFS), "reference.inputTargetDBFS"},
        {bit (a.reference.micCalOffset, b.reference.micCalOffset), "reference.micCalOffset"},
        {a.reference.micCalibrated == b.reference.micCalibrated, "reference.micCalibrated"},
        {a.reference.micCalFile == b.reference.micCalFile, "reference.micCalFile"},
        {a.distortion.present == b.distortion.present, "distortion.present"},
        {a.distortion.channelName == b.distortion.channelName, "distortion.channelName"},
        {bits (a.distortion.freqs, b.distortion.freqs), "distortion.freqs"},
        {bits (a.distortion.thdPct, b.distortion.thdPct), "distortion.thdPct"},
        {bits (a.distortion.rubBuzzPct, b.distortion.rubBuzzPct), "distortion.rubBuzzPct"},
        {bit (a.distortion.worstThdPct, b.distortion.worstThdPct), "distortion.worstThdPct"},
        {bit (a.distortion.worstThdHz, b.distortion.worstThdHz), "distortion.worstThdHz"},
        {bit (a.distortion.worstRubPct, b.distortion.worstRubPct), "distortion.worstRubPct"},
        {bit (a.distortion.worstRubHz, b.distortion.worstRubHz), "distortion.worstRubHz"},
        {bit (a.distortion.noiseFloorPct, b.distortion.noiseFloorPct), "distortion.noiseFloorPct"},
        {a.acoustics.present == b.acoustics.present, "acoustics.present"},
        {bit (a.acoustics.edtMs, b.acoustics.edtMs), "acoustics.edtMs"},
        {bit (a.acoustics.t20Ms, b.acoustics.t20Ms), "acoustics.t20Ms"},
        {bit (a.acoustics.t30Ms, b.acoustics.t30Ms), "acoustics.t30Ms"},
        {bit (a.acoustics.c50Db, b.acoustics.c50Db), "acoustics.c50Db"},
        {bit (a.acoustics.c80Db, b.acoustics.c80Db), "acoustics.c80Db"},
        {bit (a.acoustics.d50Pct, b.acoustics.d50Pct), "acoustics.d50Pct"},
        {bit (a.acoustics.tsMs, b.acoustics.tsMs), "acoustics.tsMs"},
        {bit (a.acoustics.sti, b.acoustics.sti), "acoustics.sti"},
        {a.acoustics.given == b.acoustics.given, "acoustics.given"},
        {bits (a.acoustics.bandCentres, b.acoustics.bandCentres), "acoustics.bandCentres"},
        {bits (a.acoustics.bandT20Ms, b.acoustics.bandT20Ms), "acoustics.bandT20Ms"},
        {a.channels.size() == b.channels.size(), "channels.size"},
        {a.refusedChannels.size() == b.refusedChannels.size(), "refusedChannels.size"},
    };
    // The order of the table decides which difference is reported when there are several.
    for (const auto& [same, name] : members)
        if (!same)
            return name;
    // Equal sizes were established by the table above, so the index is valid in both records; the
    // size rows must stay ahead of these loops.
    for (size_t i = 0; i < a.channels.size(); ++i)
    {
        const auto &x = a.channels[i], &y = b.channels[i];
        const std::pair<bool, const char*> fields[] = {
            {x.id == y.id, "id"},
            {x.name == y.name, "name"},
            {x.colour == y.colour, "colour"},
            {bits (x.ir, y.ir), "ir"},
            {bits (x.magDb, y.magDb), "magDb"},
            {bits (x.phaseDeg, y.phaseDeg), "phaseDeg"},
            {bit (x.sampleRate, y.sampleRate), "sampleRate"},
            {bit (x.delayMs, y.delayMs), "delayMs"},
            {bit (x.snrDb, y.snrDb), "snrDb"},
            {x.polarityPositive == y.polarityPositive, "polarityPositive"},
            {x.polarityCertain == y.polarityCertain, "polarityCertain"},
            {bit (x.levelDb, y.levelDb), "levelDb"},
            {x.levelKnown == y.levelKnown, "levelKnown"},
        };
        // A changed delay in the second channel gives "channels[1].delayMs".
        for (const auto& [same, name] : fields)
            if (!same)
                return "channels[" + juce::String ((int) i) + "]." + name;
    }
    for (size_t i = 0; i < a.refusedChannels.size(); ++i)
    {
        const auto &x = a.refusedChannels[i], &y = b.refusedChannels[i];
        const std::pair<bool, const char*> fields[] = {{x.id == y.id, "id"},
                                                       {x.name == y.name, "name"},
                                                       {x.reason == y.reason, "reason"},
                                                       {x.rowText == y.rowText, "rowText"}};
        for (const auto& [same, name] : fields)
            if (!same)
                return "refusedChannels[" + juce::String ((int) i) + "]." + name;
    }
    return {};
}

/** Python's interpreter, or an empty text when none is installed. */
inline juce::String pythonPath()
{
    for (auto candidate : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (juce::File (candidate).existsAsFile())
            return candidate;
    return {};
}

/** Runs a program with arguments (no shell) and returns its exit code; its output goes to `output`. */
inline int runProgram (const juce::StringArray& args, juce::String& output, int timeoutMs = 120000)
{
    juce::ChildProcess process;
    // Returns -1 if the program can't be started, and `output` is then left as it was.
    if (!process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    // Reading comes before waiting: a child that fills the pipe blocks until someone empties it
    // and would never exit.
    output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return -2;
    }
    return (int) process.getExitCode();
}

inline bool programExists (const juce::String& name)
{
    // PATH isn't searched, so a program installed elsewhere counts as absent.
    for (auto dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (juce::File (juce::String (dir) + name).existsAsFile())
            return true;
    return false;
}

/** Makes every write through SafeFileWriter fail after a number of bytes, like a disk that fills up. */
struct FailingWrites
{
    // Use one object at a time: the destructor clears the hook instead of restoring an earlier
    // one.
    explicit FailingWrites (size_t bytesBeforeFailure, int error = ENOSPC)
    {
        // Shared, because the callable outlives this constructor and may be copied; all copies
        // draw on one budget, which spans every write and file.
        auto remaining = std::make_shared<size_t> (bytesBeforeFailure);
        Session::SafeFileWriter::writeCallForTests() = [remaining, error] (int fd, const void* data, size_t n)
        {
            // With 10 bytes left and writes of 8, the first writes 8, the second only 2, and the
            // third fails. The writer thus meets a short write before the error, as on a real
            // disk.
            const auto now = std::min (n, *remaining);
            const long written = now > 0 ? (long) ::write (fd, data, now) : 0;
            *remaining -= now;
            if (written > 0)
                return written;
            // Follows the convention of POSIX write: -1 as the result, the cause in errno.
            errno = error;
            return -1L;
        };
    }
    ~FailingWrites() { Session::SafeFileWriter::writeCallForTests() = nullptr; }

    /** The cause a full disk adds to a writer's message, for a file in folder. */
    static juce::String noSpaceIn (const juce::File& folder)
    {
        // Starts with a space because it is appended to another message. The wording must match
        // the writer's exactly, and the path is the folder's, not the file's.
        return " " + juce::String::fromUTF8 ("디스크에 남은 공간이 없습니다: ") + folder.getFullPathName();
    }
};
} // namespace tzo::test
