#include "session/LoadedJob.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

using namespace tzo::test;

namespace
{
/** What the screens give right after the full record was loaded and restored: its two channels (in id
    order) and the distortion result and settings the screens held before. */
Session::Data screensAfterLoad (const Session::Data& file)
{
    Session::Data s;
    s.reference = {-10.0f, 80.0f, -12.0f, 0.0f, false, {}};
    s.channels = file.channels;
    s.distortion.present = true;
    s.distortion.channelName = "Out: All";
    s.distortion.freqs = {200.0f};
    s.distortion.thdPct = {9.0f};
    s.distortion.rubBuzzPct = {0.5f};
    return s;
}

juce::StringArray ids (const Session::Data& d)
{
    juce::StringArray list;
    for (const auto& c : d.channels)
        list.add (c.id);
    return list;
}

/** The measured part of a record: what the screens' provider gives (the job details come from the editors).
 */
Session::Data measuredPart (Session::Data d)
{
    d.title = d.vehicle = d.engineer = d.notes = d.app = d.createdAt = {};
    return d;
}

std::vector<ChannelResult> without (std::vector<ChannelResult> channels, const juce::String& id)
{
    std::erase_if (channels, [&] (const ChannelResult& c) { return c.id == id; });
    return channels;
}
} // namespace

TEST (LoadedJob, WithoutALoadTheScreensRecordPassesUnchanged)
{
    Session::LoadedJob job;
    const auto screens = makeFullRecord();
    EXPECT_EQ (firstDifference (job.merge (screens), screens), "");
    const auto parts = job.partsFromFile();
    EXPECT_EQ (parts.channels, 0);
    EXPECT_FALSE (parts.reference || parts.distortion || parts.acoustics);
}

TEST (LoadedJob, TheFileStaysUntilANewerResultOfTheSameKind)
{
    const auto file = makeFullRecord(); // channels fl_tw and sub_c, distortion, acoustics, reference
    const auto after = screensAfterLoad (file);

    auto fileParts = [&] (Session::Data d)
    {
        d.reference = file.reference;
        d.distortion = file.distortion;
        d.acoustics = file.acoustics;
        return d;
    };
    auto remeasured = file.channels[0];
    remeasured.delayMs = 9.75f;
    remeasured.name = "FL Tweeter (screen name)";
    auto fresh = makeChannel ("fr_tw", "FR Tweeter", 2.0f);
    auto newDistortion = after.distortion;
    newDistortion.thdPct = {7.0f};

    struct Case
    {
        const char* what;
        std::function<void (Session::Data&)> change;
        juce::StringArray expectedIds;
        std::function<void (const Session::Data& merged)> check;
    };
    const Case cases[] = {
        {"nothing new: the file's job",
         [] (Session::Data&) {},
         {"fl_tw", "sub_c"},
         [&] (const Session::Data& m) { EXPECT_EQ (firstDifference (m, measuredPart (file)), ""); }},
        {"the output selector alone changed",
         [] (Session::Data& s) { s.distortion.channelName = "Out: 2"; },
         {"fl_tw", "sub_c"},
         [&] (const Session::Data& m) { EXPECT_EQ (m.distortion.channelName, "Out: 3"); }},
        {"a new distortion sweep",
         [&] (Session::Data& s) { s.distortion = newDistortion; },
         {"fl_tw", "sub_c"},
         [&] (const Session::Data& m)
         {
             EXPECT_EQ (m.distortion.thdPct, newDistortion.thdPct);
             EXPECT_EQ (m.acoustics.t20Ms, file.acoustics.t20Ms);
             EXPECT_EQ (m.reference.targetSPL, file.reference.targetSPL);
         }},
        {"new room-acoustics figures",
         [] (Session::Data& s)
         {
             s.acoustics = {};
             s.acoustics.present = true;
             s.acoustics.edtMs = 1.0f;
         },
         {"fl_tw", "sub_c"},
         [&] (const Session::Data& m)
         {
             EXPECT_EQ (m.acoustics.edtMs, 1.0f);
             EXPECT_TRUE (m.acoustics.bandCentres.empty());
             EXPECT_EQ (m.distortion.thdPct, file.distortion.thdPct);
         }},
        {"a changed reference level",
         [] (Session::Data& s) { s.reference.targetSPL = 95.0f; },
         {"fl_tw", "sub_c"},
         [&] (const Session::Data& m)
         {
             EXPECT_EQ (m.reference.targetSPL, 95.0f);
             EXPECT_EQ (m.reference.micCalFile, "") << "the whole block is the screens' one";
         }},
        {"a channel measured again",
         [&] (Session::Data& s) { s.channels[0] = remeasured; },
         {"fl_tw", "sub_c"},
         [&] (const Session::Data& m)
         {
             EXPECT_EQ (m.channels[0].delayMs, 9.75f);
             EXPECT_EQ (m.channels[0].name, remeasured.name);
             EXPECT_EQ (firstDifference (m, fileParts (m)), "") << "the other parts stay the file's";
             EXPECT_EQ (m.channels[1].name, file.channels[1].name);
         }},
        {"a recoloured channel (no measurement)",
         [] (Session::Data& s) { s.channels[0].colour = 0xff00ff00u; },
         {"fl_tw", "sub_c"},
         [&] (const Session::Data& m) { EXPECT_EQ (m.channels[0].colour, file.channels[0].colour); }},
        {"a new channel in id order",
         [&] (Session::Data& s) { s.channels.insert (s.channels.begin() + 1, fresh); },
         {"fl_tw", "fr_tw", "sub_c"},
         [&] (const Session::Data& m) { EXPECT_EQ (m.channels[1].delayMs, 2.0f); }},
        {"a channel measured again and refused",
         [] (Session::Data& s)
         {
             s.refusedChannels = {{s.channels[0].id, s.channels[0].name, "Too weak.", "Too weak"}};
             s.channels.erase (s.channels.begin());
         },
         {"sub_c"},
         [&] (const Session::Data& m) { EXPECT_EQ (firstDifference (m, fileParts (m)), ""); }},
        {"the table reset",
         [] (Session::Data& s) { s.channels.clear(); },
         {"fl_tw", "sub_c"},
         [&] (const Session::Data& m) { EXPECT_EQ (m.channels[1].name, file.channels[1].name); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Session::LoadedJob job;
        job.start (file, after);
        auto screens = after;
        c.change (screens);
        const auto merged = job.merge (screens);
        EXPECT_EQ (ids (merged), c.expectedIds);
        c.check (merged);
    }
}

TEST (LoadedJob, APartOnceReplacedStaysReplacedAndTheSummaryCountsWhatIsLeft)
{
    const auto file = makeFullRecord();
    const auto after = screensAfterLoad (file);
    Session::LoadedJob job;
    job.start (file, after);
    auto parts = job.partsFromFile();
    EXPECT_EQ (parts.channels, 2);
    EXPECT_TRUE (parts.reference && parts.distortion && parts.acoustics);

    auto screens = after;
    screens.reference.targetSPL = 95.0f;
    screens.channels[1].snrDb = 12.0f;
    job.merge (screens);
    parts = job.partsFromFile();
    EXPECT_EQ (parts.channels, 1);
    EXPECT_FALSE (parts.reference);
    EXPECT_TRUE (parts.distortion && parts.acoustics);

    // Set back to what it was at the load: still the screens' value, not the file's.
    const auto merged = job.merge (after);
    EXPECT_EQ (merged.reference.targetSPL, after.reference.targetSPL);
    EXPECT_EQ (merged.channels[1].snrDb, after.channels[1].snrDb);

    // A channel the screens measured again and then dropped is gone; a new load starts again.
    EXPECT_EQ (ids (job.merge ({})), juce::StringArray ({"fl_tw"}));
    job.start (file, after);
    EXPECT_EQ (job.partsFromFile().channels, 2);
    job.clear();
    EXPECT_FALSE (job.isActive());
    EXPECT_EQ (firstDifference (job.merge (after), after), "");
}

TEST (LoadedJob, ChannelsNoScreenShowsStayInTheFilesOrder)
{
    // A file in its own order, with a channel no screen has a row for and one holding only its impulse.
    auto file = makeFullRecord();
    auto roof = makeChannel ("roof", "Roof", 0.5f);
    auto irOnly = makeChannel ("fr_wf", "FR Woofer", 4.0f);
    irOnly.magDb.clear();
    irOnly.phaseDeg.clear();
    file.channels = {file.channels[1], roof, irOnly, file.channels[0]};

    // The screens show only the two channels with curves and a row, in id order, plus one measured before.
    Session::Data after;
    after.channels = {file.channels[3], makeChannel ("rl_tw", "old", 1.0f), file.channels[0]};
    Session::LoadedJob job;
    job.start (file, after);

    auto merged = job.merge (after);
    EXPECT_EQ (ids (merged), juce::StringArray ({"sub_c", "roof", "fr_wf", "fl_tw"}))
        << "what the screens held before the load is older than the file";
    EXPECT_EQ (firstDifference (merged, measuredPart (file)), "");

    auto screens = after;
    screens.channels[0].delayMs = 5.0f; // fl_tw measured again keeps its place
    screens.channels.push_back (makeChannel ("sub_l", "new", 2.0f));
    merged = job.merge (screens);
    EXPECT_EQ (ids (merged), juce::StringArray ({"sub_c", "roof", "fr_wf", "fl_tw", "sub_l"}));
    EXPECT_EQ (merged.channels[3].delayMs, 5.0f);
    screens.channels = without (screens.channels, "fl_tw");
    EXPECT_EQ (ids (job.merge (screens)), juce::StringArray ({"sub_c", "roof", "fr_wf", "sub_l"}));
}

// The file's refusals of the channels the screens show go to the screens, which replace them as they measure;
// the refusal of a channel no screen shows stays in the record, as the file's result of such a channel does.
TEST (LoadedJob, RefusalsFollowTheScreensAndOneNoScreenShowsStays)
{
    auto file = makeFullRecord(); // fl_tw and sub_c
    file.refusedChannels = {{"fr_tw", "FR Tweeter", "Too weak.", "Too weak"},
                            {"roof_tw", "Roof", "Delay out of reach.", "Out of reach"}};
    Session::Data after;
    after.channels = file.channels;
    after.refusedChannels = {file.refusedChannels[0]};
    Session::LoadedJob job;
    job.start (file, after);

    auto refusedIds = [] (const Session::Data& d)
    {
        juce::StringArray list;
        for (const auto& r : d.refusedChannels)
            list.add (r.id);
        return list;
    };
    auto merged = job.merge (after);
    EXPECT_EQ (firstDifference (merged, measuredPart (file)), "");

    auto screens = after;
    screens.refusedChannels.clear();
    screens.channels.push_back (makeChannel ("fr_tw", "FR Tweeter", 2.0f)); // measured again, within reach
    merged = job.merge (screens);
    EXPECT_EQ (refusedIds (merged), juce::StringArray ({"roof_tw"}));
    EXPECT_TRUE (ids (merged).contains ("fr_tw"));

    screens.channels = without (screens.channels, "fl_tw"); // measured again and refused
    screens.refusedChannels = {{"fl_tw", "FL Tweeter", "No signal.", "No signal"}};
    merged = job.merge (screens);
    EXPECT_EQ (refusedIds (merged), juce::StringArray ({"fl_tw", "roof_tw"}));
    EXPECT_FALSE (ids (merged).contains ("fl_tw"));
}

// Clearing the time-alignment screen (its Reset) after a load keeps the file's refusals in the record as it
// keeps the file's channels: both stay until that channel is measured again, and a part once replaced by a
// newer measurement does not come back when the screen is cleared again.
TEST (LoadedJob, AClearedScreenKeepsTheFilesRefusalsAsItKeepsItsChannels)
{
    Session::Data file;
    file.channels = {makeChannel ("fl_tw", "FL Tweeter", 1.0f)};
    file.refusedChannels = {{"fr_tw", "FR Tweeter", "Too weak.", "Too weak"}};
    const Session::Data cleared;
    Session::Data remeasured;
    remeasured.channels = {makeChannel ("fr_tw", "FR Tweeter", 2.0f)};
    Session::Data refusedAgain;
    refusedAgain.refusedChannels = {{"fr_tw", "FR Tweeter", "No signal.", "No signal"}};
    Session::Data flRefused;
    flRefused.refusedChannels = {{"fl_tw", "FL Tweeter", "No signal.", "No signal"}};

    auto describe = [] (const Session::Data& d)
    {
        juce::StringArray channels, refused;
        for (const auto& c : d.channels)
            channels.add (c.id);
        for (const auto& r : d.refusedChannels)
            refused.add (r.id + ":" + r.rowText);
        return "channels [" + channels.joinIntoString (", ") + "] refused [" + refused.joinIntoString (", ") +
               "]";
    };

    const struct
    {
        const char* name;
        std::vector<const Session::Data*> screensAfterEachStep; // the screens as each merge finds them
        juce::String record;                                    // the record of the last merge
    } cases[] = {
        {"as loaded", {&file}, "channels [fl_tw] refused [fr_tw:Too weak]"},
        {"cleared", {&file, &cleared}, "channels [fl_tw] refused [fr_tw:Too weak]"},
        {"cleared twice", {&file, &cleared, &cleared}, "channels [fl_tw] refused [fr_tw:Too weak]"},
        {"measured, then cleared", {&file, &remeasured, &cleared}, "channels [fl_tw] refused []"},
        {"measured", {&file, &remeasured}, "channels [fl_tw, fr_tw] refused []"},
        {"refused again, then cleared", {&file, &refusedAgain, &cleared}, "channels [fl_tw] refused []"},
        {"refused again", {&file, &refusedAgain}, "channels [fl_tw] refused [fr_tw:No signal]"},
        {"the file's channel refused, then cleared",
         {&file, &flRefused, &cleared},
         "channels [] refused [fr_tw:Too weak]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Session::LoadedJob job;
        job.start (file, file);
        Session::Data merged;
        for (const auto* screens : c.screensAfterEachStep)
            merged = job.merge (*screens);
        EXPECT_EQ (describe (merged), c.record);
    }
}
