/*
 * Replays stored inputs through the fuzz targets as an ordinary test. A target reports a broken
 * rule by calling abort(), which ends the whole test program, so the traced file path matters only
 * for checks that fail without aborting.
 */
#include <gtest/gtest.h>

#include "tests/fuzz/ReaderFuzzTargets.h"
#include "tests/fuzz/SessionFuzzTarget.h"

namespace
{
/** Runs a fuzz target over every file of its corpus and of the reproducers kept beside it. */
int replay (const char* corpus, const char* reproducers, void (*target) (const std::uint8_t*, size_t))
{
    const juce::File fixtures (TZO_SOURCE_DIR "/tests/fixtures");
    int count = 0;
    for (auto* folder : {corpus, reproducers})
        for (const auto& file : fixtures.getChildFile (folder).findChildFiles (juce::File::findFiles, false))
        {
            SCOPED_TRACE (file.getFullPathName());
            juce::MemoryBlock data;
            EXPECT_TRUE (file.loadFileAsData (data));
            target (static_cast<const std::uint8_t*> (data.getData()), data.getSize());
            ++count;
        }
    // The search does not enter subfolders, and a missing folder simply adds nothing to the count.
    return count;
}
} // namespace

TEST (FuzzCorpus, EveryReaderSurvivesItsCorpusAndTheKnownReproducers)
{
    // The minimum counts keep an empty or moved folder from passing unnoticed.
    EXPECT_GT (replay ("fuzz/scene", "scene", &tzo::fuzz::readScene), 3);
    EXPECT_GT (replay ("fuzz/calibration", "calibration", &tzo::fuzz::readCalibration), 2);
    EXPECT_GT (replay ("fuzz/settings", "settings", &tzo::fuzz::readSettings), 5);
    EXPECT_GT (replay ("fuzz/session", "session", &tzo::fuzz::readSession), 10);
}
