/*
 * Checks how a store of audio reference levels, kept in an XML properties file, loads, clamps,
 * saves and reports trouble. A typical test prepares a file in a scratch folder under the test
 * home, constructs a ReferenceLevels on it, and compares its atomic fields and its load problem
 * with expected values. The files come from writeSettings() or from fixtures, which are copied in
 * so that the originals stay untouched. Inner scopes matter where one store must be closed before
 * its file is looked at again. The last tests put folders, pipes and device links where the file
 * belongs and need POSIX calls.
 */
#include <gtest/gtest.h>

#include "engine/ReferenceLevels.h"
#include "tests/TestSupport.h"

#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
// Returns a path at which nothing should exist: what an earlier test or run left there is deleted,
// and no new file is created. A test that needs content has to write or copy it in afterwards.
juce::File freshSettingsFile (const juce::String& name)
{
    auto folder = tzo::test::temporaryHome().getChildFile ("settings-tests");
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.deleteFile();
    return file;
}

// Builds the layout JUCE's PropertiesFile uses, a PROPERTIES root with one VALUE element per key.
// ASSERT_TRUE needs a function returning void, and a failure there leaves only this helper: the
// calling test is marked failed but runs on.
void writeSettings (const juce::File& file, const juce::StringPairArray& values)
{
    juce::XmlElement doc ("PROPERTIES");
    for (auto& key : values.getAllKeys())
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);
        e->setAttribute ("val", values[key]);
    }
    ASSERT_TRUE (doc.writeTo (file));
}
} // namespace

TEST (ReferenceLevels, LivesInTheXdgConfigFolder)
{
    // The expected path is built from the environment, so the test does not depend on one fixed
    // folder. The variable must hold an absolute path, as juce::File expects one.
    const auto expected = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                              .getChildFile ("TZO/TZO Reference Levels.settings");
    EXPECT_EQ (ReferenceLevels::defaultSettingsFile(), expected);
    EXPECT_EQ (ReferenceLevels::instance().properties->getFile(), expected);
}

TEST (ReferenceLevels, DefaultsWithoutAFile)
{
    // The path was just cleared, so the values below can only be the built-in defaults. They
    // compare exactly because each is a whole number that a float holds without rounding.
    ReferenceLevels levels (freshSettingsFile ("none.settings"));
    EXPECT_EQ (levels.outputRefDBFS.load(), -20.0f);
    EXPECT_EQ (levels.targetSPL.load(), 85.0f);
    EXPECT_EQ (levels.micRefSPL.load(), 94.0f);
    EXPECT_EQ (levels.micCalOffset.load(), 0.0f);
    EXPECT_FALSE (levels.micCalibrated.load());
    EXPECT_EQ (levels.inputTargetDBFS.load(), -18.0f);
    EXPECT_TRUE (levels.getMicCalPath().isEmpty());
}

TEST (ReferenceLevels, ValuesAreClampedOnLoad)
{
    struct Case
    {
        const char* key;
        const char* stored;
        // A pointer to member lets one table drive checks of different atomic fields.
        std::atomic<float> ReferenceLevels::*member;
        float expected;
    };
    // Text without a number counts as 0 and is then clamped, so targetSPL ends at its lower limit
    // of 50 and not at its default of 85. The 114 row lies within its range and must come through
    // unchanged.
    const Case cases[] = {
        {"outputRefDBFS", "5", &ReferenceLevels::outputRefDBFS, 0.0f},
        {"outputRefDBFS", "-75", &ReferenceLevels::outputRefDBFS, -60.0f},
        {"inputTargetDBFS", "-1", &ReferenceLevels::inputTargetDBFS, -3.0f},
        {"inputTargetDBFS", "-70", &ReferenceLevels::inputTargetDBFS, -60.0f},
        {"targetSPL", "not a number", &ReferenceLevels::targetSPL, 50.0f},
        {"targetSPL", "120", &ReferenceLevels::targetSPL, 110.0f},
        {"micRefSPL", "140", &ReferenceLevels::micRefSPL, 130.0f},
        {"micRefSPL", "114", &ReferenceLevels::micRefSPL, 114.0f},
        {"micCalOffset", "250", &ReferenceLevels::micCalOffset, 200.0f},
        {"micCalOffset", "-61", &ReferenceLevels::micCalOffset, -60.0f},
    };
    for (const auto& c : cases)
    {
        auto file = freshSettingsFile ("clamp.settings");
        juce::StringPairArray values;
        values.set (c.key, c.stored);
        writeSettings (file, values);
        ReferenceLevels levels (file);
        // The parentheses are needed: without them .load() would bind to c.member, the pointer,
        // before .* is applied.
        EXPECT_EQ ((levels.*c.member).load(), c.expected) << c.key << " = " << c.stored;
    }
}

TEST (ReferenceLevels, SavesValuesAndTheCalibrationPath)
{
    auto file = freshSettingsFile ("save.settings");
    {
        // This store is closed at the end of its scope, so the next one reads what really reached
        // the disk.
        ReferenceLevels levels (file);
        levels.targetSPL = 120.0f; // not clamped on store
        levels.micCalibrated = true;
        EXPECT_TRUE (levels.save());
        EXPECT_TRUE (levels.setMicCalPath ("/data/umik.txt"));
    }
    {
        // Parsing the file apart from the class shows that it is well-formed XML, whatever the
        // class's own loader accepts.
        auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        ReferenceLevels levels (file);
        // The 120 assigned above comes back as 110, the upper limit, after its trip through the
        // file.
        EXPECT_EQ (levels.targetSPL.load(), 110.0f);
        EXPECT_TRUE (levels.micCalibrated.load());
        EXPECT_EQ (levels.getMicCalPath(), "/data/umik.txt");

        // An empty path removes the key from the file instead of storing an empty value, as the
        // check on micCalPath below shows.
        EXPECT_TRUE (levels.setMicCalPath ({}));
        levels.resetToDefaults();
        EXPECT_TRUE (levels.save());
    }
    ReferenceLevels reloaded (file);
    EXPECT_FALSE (reloaded.properties->containsKey ("micCalPath"));
    EXPECT_EQ (reloaded.targetSPL.load(), 85.0f);
    EXPECT_FALSE (reloaded.micCalibrated.load());
    // Values equal to their defaults are still written out, so after a reset each of these keys is
    // present in the file.
    for (auto key :
         {"outputRefDBFS", "targetSPL", "micRefSPL", "micCalOffset", "micCalibrated", "inputTargetDBFS"})
        EXPECT_TRUE (reloaded.properties->containsKey (key)) << key;
}

TEST (ReferenceLevels, AFailedWriteIsReportedAsSuch)
{
    // The settings folder cannot be created: its parent is a regular file.
    auto blocker = tzo::test::temporaryHome().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // Constructing a store on a path that cannot exist must succeed; the trouble shows only in
    // what the two writes return.
    ReferenceLevels levels (blocker.getChildFile ("TZO/levels.settings"));
    levels.targetSPL = 90.0f;
    EXPECT_FALSE (levels.save());
    EXPECT_FALSE (levels.setMicCalPath ("/data/umik.txt"));
}

namespace
{
// TZO_SOURCE_DIR must be defined as a string literal, since it is joined to the next literal at
// compile time.
juce::File settingsFixture (const char* name)
{
    return juce::File (TZO_SOURCE_DIR "/tests/fixtures/settings").getChildFile (name);
}

// Finds siblings whose name is the full file name followed by .bad- and a suffix, for example
// bad.settings.bad-1. Folders are matched too, so something wrongly set aside would also be
// counted.
juce::Array<juce::File> filesSetAsideFor (const juce::File& file)
{
    return file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                     file.getFileName() + ".bad-*");
}
} // namespace

TEST (ReferenceLevels, AnUnreadableFileIsSetAsideAndReportedNotOverwritten)
{
    // Each of these once hung, crashed or over-read JUCE's XML parser, or lost the values silently.
    const char* fixtures[] = {"pi-loops-forever.settings",      "nested-in-value.settings",
                              "trailing-lead-byte.settings",    "empty-char-ref.settings",
                              "cut-after-four-values.settings", "doctype-entities.settings"};
    for (auto* name : fixtures)
    {
        SCOPED_TRACE (name);
        auto file = freshSettingsFile ("bad.settings");
        // The scratch folder outlives each pass, so the copy set aside for the previous fixture
        // must go or the count of exactly one below would fail.
        for (auto& old : filesSetAsideFor (file))
            old.deleteRecursively();
        ASSERT_TRUE (settingsFixture (name).copyFileTo (file));

        ReferenceLevels levels (file);
        // The file is refused as a whole: even the fixture cut after four values must leave the
        // defaults in place, not a mixture of both.
        EXPECT_EQ (levels.micCalOffset.load(), 0.0f);
        EXPECT_EQ (levels.targetSPL.load(), 85.0f);

        const auto aside = filesSetAsideFor (file);
        ASSERT_EQ (aside.size(), 1);
        // Comparing with the fixture proves that the user's file was moved byte for byte, and the
        // problem text must name where it went.
        EXPECT_TRUE (aside[0].hasIdenticalContentTo (settingsFixture (name)));
        const auto problem = levels.getLoadProblem();
        EXPECT_TRUE (problem.contains (aside[0].getFullPathName())) << problem;

        // The next save writes a new file and leaves the old one alone.
        levels.targetSPL = 95.0f;
        EXPECT_TRUE (levels.save());
        EXPECT_TRUE (aside[0].hasIdenticalContentTo (settingsFixture (name)));
        // A second store reads the file while the first is still open, so save() itself must have
        // written it, not the first store's closing.
        EXPECT_EQ (ReferenceLevels (file).targetSPL.load(), 95.0f);
        // The message is still there after getLoadProblem() above: reading leaves it in place,
        // while taking it clears it.
        EXPECT_TRUE (levels.takeLoadProblem().isNotEmpty());
        EXPECT_TRUE (levels.takeLoadProblem().isEmpty()) << "the user is told once";
    }
}

TEST (ReferenceLevels, NumbersThatOverflowJucesReadersAreRefusedNotWrapped)
{
    // JUCE's readers gather exponents and integers in an int: these once wrapped around.
    struct Case
    {
        // The same text is stored under both keys, so each row tests the floating-point reader and
        // the yes/no reader together.
        const char* stored;
        float targetSPL;
        bool micCalibrated;
    };
    // A refused number gives the default of 85, while one that is merely out of range gives a
    // limit, 50 or 110, so the two outcomes can be told apart. 4294967298 is 2^32 + 2, which is
    // how an exponent kept in 32 bits became 2. 4294967296 is 2^32, which became 0, though as a
    // level it is just too large and clamps to 110.
    const Case cases[] = {
        {"1e4294967298", 85.0f, true},  // wrapped to 1e2
        {"-1e4294967298", 85.0f, true}, // wrapped to -1e2
        {"9.5e1", 95.0f, true},         // an exponent that fits
        {" +100 dB", 100.0f, true},     // the leading number, as before
        {"4294967296", 110.0f, true},   // wrapped to 0, which read as "not calibrated"
        {"-2147483648", 50.0f, true},   // negated the smallest int
        {"0", 50.0f, false},
        {"no", 50.0f, false}, // no number reads as zero, as before
    };
    for (const auto& c : cases)
    {
        auto file = freshSettingsFile ("overflow.settings");
        juce::StringPairArray values;
        values.set ("targetSPL", c.stored);
        values.set ("micCalibrated", c.stored);
        writeSettings (file, values);
        ReferenceLevels levels (file);
        EXPECT_EQ (levels.targetSPL.load(), c.targetSPL) << c.stored;
        EXPECT_EQ (levels.micCalibrated.load(), c.micCalibrated) << c.stored;
    }

    auto file = freshSettingsFile ("long-exponent.settings");
    ASSERT_TRUE (settingsFixture ("long-exponent.settings").copyFileTo (file));
    ReferenceLevels levels (file);
    // A refused number does not condemn the file: there is no load problem, and micCalibrated,
    // false by default, still comes back true.
    EXPECT_TRUE (levels.getLoadProblem().isEmpty()) << levels.getLoadProblem();
    EXPECT_EQ (levels.targetSPL.load(), 85.0f);
    EXPECT_EQ (levels.micCalOffset.load(), 0.0f);
    EXPECT_TRUE (levels.micCalibrated.load());
}

TEST (ReferenceLevels, AFileAsTheProgramWritesItLoadsInFull)
{
    auto file = freshSettingsFile ("written.settings");
    ASSERT_TRUE (settingsFixture ("as-written.settings").copyFileTo (file));
    ReferenceLevels levels (file);
    EXPECT_TRUE (levels.getLoadProblem().isEmpty()) << levels.getLoadProblem();
    EXPECT_EQ (levels.micCalOffset.load(), 120.5f);
    EXPECT_EQ (levels.micRefSPL.load(), 114.0f);
    EXPECT_TRUE (levels.micCalibrated.load());
    // fromUTF8 is needed because juce::String's plain constructor expects ASCII, and this path
    // holds a Korean letter.
    EXPECT_EQ (levels.getMicCalPath(), juce::String::fromUTF8 ("/media/stick/한umik & 1.txt"));

    // What save() writes passes the same check, text with markup characters included.
    levels.setMicCalPath (juce::String::fromUTF8 ("/tmp/<a> \"b\" 'c' &d;\n\t한.txt"));
    levels.targetSPL = 101.5f;
    EXPECT_TRUE (levels.save());
    ReferenceLevels reloaded (file);
    EXPECT_TRUE (reloaded.getLoadProblem().isEmpty()) << reloaded.getLoadProblem();
    EXPECT_EQ (reloaded.targetSPL.load(), 101.5f);
    // XML lets a reader turn a raw newline or tab in an attribute into a space, so getting both
    // back depends on how they were escaped when written.
    EXPECT_EQ (reloaded.getMicCalPath(), juce::String::fromUTF8 ("/tmp/<a> \"b\" 'c' &d;\n\t한.txt"));
}

// NaN compares false with every number, so a clamp made of plain comparisons can let it through.
// The exact results below would show that, as NaN equals nothing.
TEST (ReferenceLevels, NotANumberAndInfinitiesAreRefusedByTheClamps)
{
    auto file = freshSettingsFile ("nan.settings");
    ASSERT_TRUE (settingsFixture ("nan-and-infinity.settings").copyFileTo (file));
    ReferenceLevels levels (file);
    EXPECT_EQ (levels.outputRefDBFS.load(), -20.0f);
    EXPECT_EQ (levels.targetSPL.load(), 110.0f);
    EXPECT_EQ (levels.micRefSPL.load(), 50.0f);
    EXPECT_EQ (levels.micCalOffset.load(), 0.0f);
    EXPECT_TRUE (levels.save());
    // A value refused on load must not find its way back into the file on the next save.
    EXPECT_FALSE (file.loadFileAsString().containsIgnoreCase ("nan"));
}

TEST (ReferenceLevels, OnlyAFileIsSetAsideNeverAFolderPipeOrDevice)
{
    auto folderInTheWay = freshSettingsFile ("folder.settings");
    ASSERT_TRUE (folderInTheWay.createDirectory());
    auto pipe = freshSettingsFile ("pipe.settings");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    auto device = freshSettingsFile ("device.settings");
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (device, true));

    // lstat() does not follow links, so the link to /dev/null reports itself as a link and not as
    // a device. A path where nothing exists gives 0.
    const auto type = [] (const juce::File& file)
    {
        struct stat st
        {
        };
        return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_mode & S_IFMT : 0u;
    };
    for (auto& file : {folderInTheWay, pipe, device})
    {
        SCOPED_TRACE (file.getFileName());
        const auto before = type (file);
        // Opening a pipe for reading normally waits until somebody opens it for writing, so a
        // loader that opened it unchecked would hang here.
        ReferenceLevels levels (file); // a pipe must not block the start
        // The Korean text says that the thing was not moved because it is not a regular file.
        EXPECT_TRUE (levels.getLoadProblem().contains (
            juce::String::fromUTF8 ("일반 파일이 아니라 옮기지 않았으므로")))
            << levels.getLoadProblem();
        EXPECT_TRUE (levels.getLoadProblem().endsWith (file.getFullPathName()));
        EXPECT_EQ (filesSetAsideFor (file).size(), 0);
        EXPECT_EQ (type (file), before) << "left where it was, as it was";
        EXPECT_EQ (levels.outputRefDBFS.load(), -20.0f);
        EXPECT_FALSE (levels.save()) << "nothing is written over it";
        EXPECT_EQ (type (file), before);
    }
    // remove() deletes the empty folder, the pipe and the link itself, and leaves /dev/null behind
    // the link alone.
    for (auto& file : {folderInTheWay, pipe, device})
        ::remove (file.getFullPathName().toRawUTF8());
}

// A pipe, or a link to a device, put where the settings were after the start is never replaced by the new
// settings: neither by a save nor by what the store saves as it closes.
TEST (ReferenceLevels, APipeOrDeviceThatTookTheFilesPlaceIsNeverSavedOver)
{
    // Character device 1, 3 is Linux's null device. Making a node usually needs privileges, so
    // failure is expected in ordinary runs and only drops the link case. With a private node, a
    // save that went through the link would not touch the system's /dev/null.
    const auto device = freshSettingsFile ("a-null-device");
    const bool haveDevice =
        ::mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, ::makedev (1, 3)) == 0;
    const auto type = [] (const juce::File& file)
    {
        struct stat st
        {
        };
        return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_mode & S_IFMT : 0u;
    };
    const auto file = freshSettingsFile ("replaced.settings");
    // An ASSERT inside these lambdas leaves only the lambda, not the test.
    const std::pair<const char*, std::function<void()>> replacements[] = {
        {"a pipe", [&] { ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); }},
        {"a link to a device",
         [&] {
             ASSERT_EQ (::symlink (device.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()),
                        0);
         }},
    };
    for (const auto& [name, replace] : replacements)
    {
        SCOPED_TRACE (name);
        if (juce::String (name).contains ("device") && !haveDevice)
            continue;
        // A file with no values is still a valid one, so the store starts without a load problem.
        writeSettings (file, {});
        {
            ReferenceLevels levels (file);
            ASSERT_TRUE (levels.getLoadProblem().isEmpty()) << levels.getLoadProblem();
            // The swap comes after loading, so the store has already accepted a regular file and
            // must look again when it writes.
            ASSERT_TRUE (file.deleteFile());
            replace();
            const auto before = type (file);
            levels.targetSPL = 99.0f;
            EXPECT_FALSE (levels.save());
            EXPECT_FALSE (levels.setMicCalPath ("/data/umik.txt"));
            EXPECT_EQ (type (file), before);
            // Setting the property directly leaves a change pending, so the destructor at the end
            // of this scope has something to write.
            levels.properties->setValue ("targetSPL", 98.0f); // left unsaved as the store closes
        }
        // Checked after the scope, when the closing store has had its chance to write over the
        // path.
        EXPECT_EQ (type (file),
                   juce::String (name).contains ("link") ? (unsigned) S_IFLNK : (unsigned) S_IFIFO);
        EXPECT_EQ (type (device), haveDevice ? (unsigned) S_IFCHR : 0u);
        ::remove (file.getFullPathName().toRawUTF8());
    }
    ::remove (device.getFullPathName().toRawUTF8());
    // The skip comes last so that the pipe case has already run and its failures still count.
    if (!haveDevice)
        GTEST_SKIP() << "this process may not make a device node: only a pipe was tried";
}
