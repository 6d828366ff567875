#pragma once

#include "engine/AudioEngine.h"
#include "engine/SimulatedAudioDevice.h"
#include "panels/response/AcousticsPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"

#include <memory>

namespace tzo::test
{
/** Hands an analyser result to the screen and runs the message loop until the band analysis it may start has
    shown its bands: false when that takes over a minute. */
inline bool handOverResult (AcousticsPanel& panel, const TransferFunctionAnalyser::Results& r)
{
    panel.processResults (r);
    return pumpMessagesUntil ([&panel] { return !panel.bandAnalysisPending(); }, 60000);
}

/** The room acoustics screen at its default settings, at the size it has in a window of 1100 x 700, measuring
    a simulated car that is stepped by hand one analysis hop at a time: the analyser sees every sample however
    busy the machine is, and the test hands each result to the screen itself. Where the analyser's frame falls
    within a hop still depends on when its thread runs (it takes the latest samples, as on a device): the
    car's noise and the screen's are seeded, so that is what makes two runs of a car differ, and a busy
    machine, which runs the thread late, puts the frames elsewhere than an idle one. */
class SteppedAcousticsScreen
{
public:
    SteppedAcousticsScreen (double rate, const SimScene& scene) : rig (rate, scene, 512)
    {
        if (rig.device == nullptr)
            return;
        rig.device->setManualStepping (true);
        panel = std::make_unique<AcousticsPanel> (rig.engine);
        panel->setSize (836, 528);
        panel->start();
        panel->stopTimer();
        hopBlocks = (1 << panel->analyserSettings.fftOrder) / 2 / 512;
    }

    ~SteppedAcousticsScreen()
    {
        if (panel != nullptr)
            panel->deactivate();
        panel.reset();
        rig.engine.deviceManager.removeAudioCallback (&rig.engine);
        rig.engine.shutdownAudio();
    }

    /** Why the simulated device did not open, or empty. */
    juce::String openError() const { return panel == nullptr ? rig.error : juce::String(); }

    AcousticsPanel& screen() { return *panel; }

    /** Plays analysis hops until the analyser has new figures and hands them to the screen, and waits for
        the bands of a band analysis it starts: false when 200 hops give none, or the analyser does not finish
        a hop, or the band analysis its bands, within a minute. */
    bool nextUpdate()
    {
        for (int hop = 0; hop < 200; ++hop)
        {
            hopsToLastUpdate = hop + 1;
            rig.device->processBlocks (hopBlocks);
            if (!pumpMessagesUntil ([this] { return panel->analyser->isIdle(); }, 60000))
                return false;
            if (panel->analyser->newResults.load())
            {
                return handOverResult (*panel, panel->analyser->getResults());
            }
        }
        return false;
    }

    /** The hops the last nextUpdate played. */
    int hopsToLastUpdate = 0;

private:
    SimRig rig;
    std::unique_ptr<AcousticsPanel> panel;
    int hopBlocks = 0;
};
} // namespace tzo::test
