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
    busy the machine is, and each frame where the samples reach it, not where they have got to when a busy
    machine runs its thread late (the analyser takes the latest samples). The test hands each result to the
    screen itself. */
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
            if (!playHop())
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
    /** Plays one hop a block at a time, and after each block lets the analyser take the frame it may have
        become due for before the next comes: its frame then falls where the hop reaches it, however late
        the machine runs its thread. False when it takes none within a minute. */
    bool playHop()
    {
        for (int block = 0; block < hopBlocks; ++block)
        {
            rig.device->processBlocks (1);
            if (!pumpMessagesUntil ([this] { return panel->analyser->isIdle(); }, 60000))
                return false;
        }
        return true;
    }

    SimRig rig;
    std::unique_ptr<AcousticsPanel> panel;
    int hopBlocks = 0;
};
} // namespace tzo::test
