#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/ShownText.h"
#include "guide/AutoFlow.h"
#include "guide/AutoGuideContent.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "session/SessionFile.h"
#include "tests/panels/response/MeasuredUnit.h"


// A saved job may give a refused channel's name, reason and row text at any length: the record keeps them
// whole, and the channel-target screen and AUTO's card show them up to a bound, so that selecting the unit
// and painting the window stay quick (the whole texts of a megabyte held the window for seconds).
namespace
{
using tzo::test::flatResponse;
using tzo::test::measuredUnit;
constexpr int megabyte = 1 << 20;

/** The longest line of a refused channel that shows its texts up to their bounds, with the words around them.
 */
constexpr int longestShownLine = ShownText::maxNameChars + ShownText::maxChars + 100;

/** A job whose one measured unit is the front-left midwoofer and whose front-left tweeter was refused, each
    of the refusal's texts a word of a megabyte. */
Session::Data jobReadFromAFile()
{
    const auto word = juce::String::repeatedString ("x", megabyte);
    const auto text =
        R"({"format": 1, "channels": [{"id": "fl_mw", "magDb": "AACAPw==", "phaseDeg": "AACAPw=="}], )"
        R"("refusedChannels": [{"id": "fl_tw", "name": "N)" +
        word + R"(", "reason": "R)" + word + R"(", "rowText": "T)" + word + R"("}]})";
    Session::Data job;
    juce::String error;
    if (!Session::loadFromBytes (job, text.toRawUTF8(), text.getNumBytesAsUTF8(), error))
        ADD_FAILURE() << error;
    return job;
}

/** Paints the whole component, as a repaint of the window does. */
void paintWhole (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}
} // namespace

TEST (RefusalTextsFromAFile, AreKeptWholeAndShownUpToABoundOnTheChannelTargetScreenAndInAuto)
{
    const auto job = jobReadFromAFile();
    ASSERT_EQ (job.refusedChannels.size(), 1u);
    const auto& refusal = job.refusedChannels.front();
    EXPECT_EQ (refusal.name.length(), megabyte + 1) << "the record keeps the name whole";
    EXPECT_EQ (refusal.reason.length(), megabyte + 1) << "the record keeps the reason whole";
    EXPECT_EQ (refusal.rowText.length(), megabyte + 1) << "the record keeps the row text whole";

    MainComponent mc;
    mc.setSize (1100, 700);
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    auto* target = mc.panelAs<ChannelTargetPanel> ("channel_target");
    ASSERT_TRUE (sweep != nullptr && target != nullptr);
    sweep->setResults ({measuredUnit ("fl_mw")}, job.refusedChannels);
    ASSERT_EQ (sweep->getRefusals().size(), 1u);
    EXPECT_EQ (sweep->getRefusals().front().reason, refusal.reason) << "the screens keep it whole too";

    {
        SCOPED_TRACE ("channel target");
        mc.showPanel ("channel_target");
        target->setChannels ({"fl_mw", "fl_tw", "fr_tw", "sub"});
        target->selectedIds = {"fl_tw"};
        // Selecting the unit and painting the window lay out only the bounded texts (how long that takes on
        // a real job is the benchmarks' to say).
        target->selectionChanged();
        paintWhole (mc);
        EXPECT_EQ (target->adviceReasonLabel.getText(), refusal.noResultText());
        for (const auto* label : {&target->adviceReasonLabel, &target->messageLabel, &target->statusLabel})
            EXPECT_LE (label->getText().length(), longestShownLine) << label->getText().substring (0, 80);
        EXPECT_TRUE (target->adviceReasonLabel.getText().contains (ShownText::of (refusal.reason)));
    }

    AutoFlow::Context ctx;
    mc.fillAutoContext (ctx);
    int cardsWithTheRefusal = 0;
    const auto& steps = AutoFlow::steps();
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto verdict = AutoFlow::evaluate (steps[i], ctx);
        const bool namesTheRefusal = std::any_of (verdict.details.begin(), verdict.details.end(),
                                                  [&] (const juce::String& line)
                                                  { return line.contains (ShownText::of (refusal.reason)); });
        if (!namesTheRefusal)
            continue;
        SCOPED_TRACE (juce::String ("AUTO, step ") + steps[i].id);
        ++cardsWithTheRefusal;
        for (const auto& line : verdict.details)
            EXPECT_LE (line.length(), longestShownLine) << line.substring (0, 80);
        AutoGuideContent card (steps[i], (int) i, (int) steps.size(), verdict);
        card.setSize (1020, 860);
        paintWhole (card);
    }
    EXPECT_GT (cardsWithTheRefusal, 0) << "no card of AUTO names the refused unit";
}
