#include "engine/FileReadMessages.h"
#include "session/CsvExport.h"
#include "session/HtmlReport.h"
#include "session/PdfWriter.h"
#include "session/SafeFileWriter.h"
#include "session/SessionFile.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace tzo::test;

namespace
{
/** The type bits of what the name itself is (a link is not followed); 0 when there is nothing. */
mode_t typeOf (const juce::File& file)
{
    struct stat st
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

/** The names in the folder, hidden ones included, sorted. */
std::vector<std::string> namesIn (const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

/** One of the program's save functions: true when it saved, else the sentence in error. */
struct SaveFunction
{
    const char* name;
    std::function<bool (const juce::File&, juce::String& error)> save;
};

std::vector<SaveFunction> everySave()
{
    auto record = std::make_shared<Session::Data> (makeFullRecord());
    juce::Image page (juce::Image::RGB, 40, 56, true);
    return {
        {"session",
         [record] (const juce::File& f, juce::String& e) { return Session::save (*record, f, e); }},
        {"HTML report", [record] (const juce::File& f, juce::String& e)
         { return Session::writeHtmlReport (*record, f, {}, e); }},
        {"PDF report",
         [page] (const juce::File& f, juce::String& e) { return PdfWriter::write ({page}, f, e, 0.9f); }},
        {"CSV",
         [record] (const juce::File& f, juce::String& e) { return Session::writeCsv (*record, f, e); }},
    };
}

/** A character device of the null device's numbers, made in the scratch folder (never the system's own):
    false when this process may not make one. */
bool makeNullDevice (const juce::File& file)
{
    return ::mknod (file.getFullPathName().toRawUTF8(), S_IFCHR | 0666, ::makedev (1, 3)) == 0;
}
} // namespace

// A save never puts a regular file in the place of a pipe or a device: not through a link either. Each is
// refused with the sentence the loader gives for such a name, and the node is left as it was.
TEST (SaveOntoSpecialFile, EverySaveRefusesAPipeOrADeviceAlsoThroughALinkAndLeavesItAsItIs)
{
    ScratchFolder dir;
    const auto pipe = dir.file ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0666), 0);
    const auto device = dir.file ("device");
    const bool haveDevice = makeNullDevice (device);
    for (const auto* link : {"link to pipe", "link to device"})
        ASSERT_EQ (
            ::symlink (juce::String (link).fromFirstOccurrenceOf ("link to ", false, false).toRawUTF8(),
                       dir.file (link).getFullPathName().toRawUTF8()),
            0);

    struct Target
    {
        const char* name;
        const char* endsIn;
        bool needsDevice;
    };
    const Target targets[] = {
        {"pipe", "pipe", false},
        {"link to pipe", "pipe", false},
        {"device", "device", true},
        {"link to device", "device", true},
    };
    const auto sentence = FileReadMessages::specialFile() + ": ";
    for (const auto& save : everySave())
        for (const auto& target : targets)
        {
            SCOPED_TRACE (juce::String (save.name) + " onto " + target.name);
            if (target.needsDevice && !haveDevice)
                continue;
            const auto file = dir.file (target.name);
            const auto typeBefore = typeOf (file);
            const auto namesBefore = namesIn (dir.folder);
            juce::String error;
            EXPECT_FALSE (save.save (file, error));
            EXPECT_TRUE (error.contains (sentence + dir.file (target.endsIn).getFullPathName())) << error;
            EXPECT_EQ (typeOf (file), typeBefore) << "the name is left as it was";
            EXPECT_EQ (typeOf (dir.file (target.endsIn)),
                       target.needsDevice ? (mode_t) S_IFCHR : (mode_t) S_IFIFO);
            EXPECT_EQ (namesIn (dir.folder), namesBefore) << "no temporary file is left";
        }
    if (!haveDevice)
        GTEST_SKIP() << "this process may not make a device node: only pipes were tried";
}

// A pipe put in the target's place while the new file is written is not renamed over either.
TEST (SaveOntoSpecialFile, APipePutInTheTargetsPlaceDuringTheSaveIsLeftAsItIs)
{
    ScratchFolder dir;
    const auto target = dir.file ("job.tzo");
    ASSERT_TRUE (target.replaceWithText ("old"));
    Session::SafeFileWriter::temporaryCreatedForTests() = [&] (int, const juce::File&)
    {
        ::unlink (target.getFullPathName().toRawUTF8());
        ::mkfifo (target.getFullPathName().toRawUTF8(), 0666);
    };
    const auto written = Session::SafeFileWriter::writeText (target, "new");
    Session::SafeFileWriter::temporaryCreatedForTests() = nullptr;

    EXPECT_EQ (written.failure, Session::SafeFileWriter::Failure::specialFile);
    EXPECT_EQ (written.describeCause(), FileReadMessages::specialFile() + ": " + target.getFullPathName());
    EXPECT_EQ (typeOf (target), (mode_t) S_IFIFO);
    EXPECT_EQ (namesIn (dir.folder), std::vector<std::string>{"job.tzo"}) << "no temporary file is left";
}
