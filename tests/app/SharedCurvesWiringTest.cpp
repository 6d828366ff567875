#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "tests/TestSupport.h"

#include <cmath>

namespace
{
ChannelResult measuredChannel (const juce::String& id, float tilt)
{
    std::vector<float> ir (2400, 0.0f), magDb (8193), phaseDeg (8193);
    ir[240] = 1.0f;
    for (size_t i = 0; i < magDb.size(); ++i)
    {
        magDb[i] = tilt * std::sin (0.001f * (float) i);
        phaseDeg[i] = std::remainder (-0.3f * (float) i, 360.0f);
    }
    ChannelResult r;
    r.id = id;
    r.ir = std::move (ir);
    r.magDb = std::move (magDb);
    r.phaseDeg = std::move (phaseDeg);
    return r;
}

ChannelResult resultOf (const SweepPanel& sweep, const juce::String& id)
{
    for (const auto& r : sweep.getResults())
        if (r.id == id)
            return r;
    return {};
}
} // namespace

// Each measured curve is kept once: the time-alignment record, its charts, the crossover alignment, the
// channel target and the waterfall hold the very same values in memory. A screen that changes what it holds
// changes only its own copy, never the record or another screen's.
TEST (ScreenWiring, MeasuredCurvesAreSharedAndAChangeByOneScreenStaysItsOwn)
{
    MainComponent mc;
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    auto* align = mc.panelAs<XoverAlignPanel> ("xoveralign");
    auto* target = mc.panelAs<ChannelTargetPanel> ("channel_target");
    auto* waterfall = mc.panelAs<WaterfallPanel> ("waterfall");
    ASSERT_TRUE (sweep != nullptr && align != nullptr && target != nullptr && waterfall != nullptr);

    sweep->setResults ({measuredChannel ("fl_tw", 3.0f), measuredChannel ("fl_mr", -2.0f)});
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !sweep->isBusy(); }, 60000));
    const auto& stored = sweep->getMeasurements().at ("fl_tw");
    const std::vector<float> rawMagnitude = stored.magDb, displayMagnitude = stored.dispMagDb;

    EXPECT_TRUE (sweep->getFrequencyChart().getTraces().at ("fl_tw").y.sharesWith (stored.dispMagDb));
    EXPECT_TRUE (sweep->getPhaseChart().getTraces().at ("fl_tw").y.sharesWith (stored.dispPhaseDeg));
    EXPECT_TRUE (sweep->getFrequencyChart().getTraces().at ("fl_tw").x.sharesWith (
        sweep->getFrequencyChart().getTraces().at ("fl_mr").x));
    EXPECT_TRUE (resultOf (*sweep, "fl_tw").magDb.sharesWith (stored.magDb));

    mc.showPanel ("xoveralign");
    ASSERT_EQ (align->getMeasured().size(), 2u);
    EXPECT_TRUE (align->getMeasured()[1].magDb.sharesWith (stored.magDb)); // "fl_tw" sorts after "fl_mr"
    EXPECT_TRUE (align->getMeasured()[1].phaseDeg.sharesWith (stored.phaseDeg));

    mc.showPanel ("channel_target");
    ASSERT_EQ (target->measurements.size(), 2u);
    EXPECT_TRUE (target->measurements[1].magDb.sharesWith (stored.magDb));

    // The waterfall receives the display curves of a measured channel through the hand-over.
    ASSERT_TRUE (sweep->onChannelMeasured != nullptr);
    sweep->onChannelMeasured ("fl_tw", stored.ir, stored.sampleRate, stored.dispMagDb, stored.dispPhaseDeg);
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !sweep->isBusy(); }, 60000));
    EXPECT_TRUE (waterfall->magnitudeDb.sharesWith (stored.dispMagDb));
    EXPECT_TRUE (waterfall->ir.sharesWith (stored.ir));

    // Changes by the screens and by a holder of a handed-out record.
    waterfall->magnitudeDb[100] = 99.0f;
    target->measurements[1].magDb[200] = 99.0f;
    auto result = resultOf (*sweep, "fl_tw");
    result.magDb[300] = 99.0f;
    result.phaseDeg.push_back (1.0f);

    EXPECT_EQ (waterfall->magnitudeDb[100], 99.0f);
    EXPECT_EQ (stored.magDb, rawMagnitude);
    EXPECT_EQ (stored.dispMagDb, displayMagnitude);
    EXPECT_EQ (sweep->getFrequencyChart().getTraces().at ("fl_tw").y, displayMagnitude);
    EXPECT_EQ (align->getMeasured()[1].magDb, rawMagnitude);
    EXPECT_EQ (resultOf (*sweep, "fl_tw").magDb, rawMagnitude);
    EXPECT_EQ (resultOf (*sweep, "fl_tw").phaseDeg.size(), rawMagnitude.size());
}
