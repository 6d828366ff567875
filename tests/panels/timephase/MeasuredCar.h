#pragma once

#include "panels/response/EQRecommendPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"

namespace tzo::test
{
/** The speakers of a scene measured one after the other on the time-alignment screen (after its loopback
    calibration), each result handed to the EQ recommendation as the program's wiring does. */
struct MeasuredCar
{
    tzo::test::SimRig rig;
    SweepPanel sweep{rig.engine};
    EQRecommendPanel recommend{rig.engine};
    int handedOver = 0;

    /** smoothingId: the time-alignment screen's smoothing choice (1/48, 1/12, 1/6, 1/3, 1/1 oct, None). */
    MeasuredCar (const SimScene& scene, const juce::StringArray& ids, int smoothingId = 3,
                 double sampleRate = 48000.0)
        : rig (sampleRate, scene)
    {
        if (rig.device == nullptr)
            return;
        sweep.setSize (1230, 700);
        sweep.getSmoothingBox().setSelectedId (smoothingId, juce::sendNotificationSync);
        sweep.onChannelMeasured = [this] (const juce::String& id, const std::vector<float>&, double rate,
                                          const std::vector<float>& magDb, const std::vector<float>&)
        {
            const auto bins = juce::jmax ((int) magDb.size() - 1, 1);
            recommend.updateChart (magDb, (float) (rate / 2.0 / (double) bins), id);
            ++handedOver;
        };
        auto loop = scene;
        loop.loopback = true;
        rig.device->setScene (loop);
        run (SweepPanel::loopbackId, -1);
        rig.device->setScene (scene);
        for (int i = 0; i < ids.size(); ++i)
            run (ids[i], scene.speakers[(size_t) i].output);
    }

    void run (const juce::String& id, int output)
    {
        sweep.getOutputBox().setSelectedId (output < 0 ? 1 : output + 2, juce::sendNotificationSync);
        sweep.startMeasurement (id);
        tzo::test::pumpMessagesUntil ([&] { return !sweep.isBusy(); }, 120000);
    }
};

} // namespace tzo::test
