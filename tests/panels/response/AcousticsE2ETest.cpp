#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/SimCarModel.h"
#include "engine/SimulatedAudioDevice.h"
#include "panels/response/AcousticsPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

SimScene roomScene (double rt60Ms)
{
    SimScene scene;
    juce::String error;
    if (juce::SystemStats::getEnvironmentVariable (SimScene::environmentVariable, {}).isNotEmpty() &&
        SimScene::fromEnvironment (scene, error) && !scene.speakers.empty() && scene.speakers[0].rt60Ms > 0.0)
        return scene;
    scene = {};
    scene.noiseDb = -80.0;
    scene.input2 = SimScene::Input2::silence;
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.delayMs = 2.0;
    speaker.rt60Ms = rt60Ms;
    scene.speakers = {speaker};
    return scene;
}

/** The response the simulated car gives to one unit sample on every speaker's output, without noise, from
    its peak on. */
std::vector<double> simulatedImpulseResponse (SimScene scene, double seconds)
{
    scene.noiseDb = -200.0;
    SimCarModel car;
    const int block = 512;
    car.prepare (scene, rate, block);
    std::vector<float> in1 ((size_t) block), out ((size_t) block);
    std::vector<const float*> outputs ((size_t) SimScene::numOutputs, nullptr);
    for (const auto& s : scene.speakers)
        outputs[(size_t) s.output] = out.data();
    std::vector<double> recorded;
    for (int b = 0; b < (int) (seconds * rate / block); ++b)
    {
        car.renderInputs (in1.data(), nullptr, block);
        recorded.insert (recorded.end(), in1.begin(), in1.end());
        std::fill (out.begin(), out.end(), 0.0f);
        if (b == 0)
            out[0] = 1.0f;
        car.pushOutputs (outputs.data(), SimScene::numOutputs, block);
    }
    size_t peak = 0;
    for (size_t k = 0; k < recorded.size(); ++k)
        if (std::abs (recorded[k]) > std::abs (recorded[peak]))
            peak = k;
    return std::vector<double> (recorded.begin() + (long) peak, recorded.end());
}

/** ISO 3382-1 figures of a response that starts at its direct sound, by backward integration and linear
    regression over the evaluation ranges. */
struct IsoFigures
{
    double edtMs, t20Ms, t30Ms, c50Db, c80Db, d50Pct, tsMs;
};

IsoFigures isoFigures (const std::vector<double>& h)
{
    std::vector<double> energy (h.size() + 1, 0.0);
    for (size_t k = h.size(); k-- > 0;)
        energy[k] = energy[k + 1] + h[k] * h[k];
    auto levelAt = [&] (size_t k) { return 10.0 * std::log10 (energy[k] / energy[0]); };
    auto decayTime = [&] (double from, double to)
    {
        double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
        for (size_t k = 0; k < h.size(); ++k)
        {
            const double l = levelAt (k);
            if (l > from)
                continue;
            if (l < to)
                break;
            const double t = k * 1000.0 / rate;
            sx += t, sy += l, sxx += t * t, sxy += t * l, count += 1;
        }
        const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
        return -60.0 / slope;
    };
    const size_t k50 = (size_t) (0.05 * rate), k80 = (size_t) (0.08 * rate);
    double moment = 0.0;
    for (size_t k = 0; k < h.size(); ++k)
        moment += k * 1000.0 / rate * h[k] * h[k];
    const double total = energy[0];
    return {decayTime (0.0, -10.0),
            decayTime (-5.0, -25.0),
            decayTime (-5.0, -35.0),
            10.0 * std::log10 ((total - energy[k50]) / energy[k50]),
            10.0 * std::log10 ((total - energy[k80]) / energy[k80]),
            100.0 * (total - energy[k50]) / total,
            moment / total};
}
} // namespace

TEST (AcousticsE2E, e2e_DecayTimesAndEnergyRatiosOfTheSimulatedRoom)
{
    for (double rt60 : {300.0, 600.0, 1200.0})
    {
        const auto scene = roomScene (rt60);
        const double sceneRt = scene.speakers[0].rt60Ms;
        const auto truth = isoFigures (simulatedImpulseResponse (scene, 4.0));

        tzo::test::SimRig rig (rate, scene, 512);
        ASSERT_NE (rig.device, nullptr) << rig.error;
        // Stepped by hand, one analysis hop at a time, so the analyser sees every sample however busy the
        // machine is.
        rig.device->setManualStepping (true);
        auto panel = std::make_unique<AcousticsPanel> (rig.engine);
        panel->setSize (836, 528);
        if (sceneRt > 900.0)
        {
            // A long room needs the long analysis: order 17 and the longest response window.
            panel->fftSizeBox.setSelectedId (6, juce::sendNotificationSync);
            panel->irLengthBox.setSelectedId (6, juce::sendNotificationSync);
        }
        panel->start();
        panel->stopTimer(); // the test hands each result over itself
        const int hopBlocks = (1 << panel->analyserSettings.fftOrder) / 2 / 512;
        bool done = false;
        for (int hop = 0; hop < 200 && !done; ++hop)
        {
            rig.device->processBlocks (hopBlocks);
            EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel->analyser->isIdle(); }, 60000));
            if (panel->analyser->newResults.load())
                panel->processResults (panel->analyser->getResults());
            done = !panel->getResult().bandCentres.empty();
        }
        panel->deactivate();
        ASSERT_TRUE (done) << rt60;
        const auto r = panel->getResult();
        panel.reset();
        rig.engine.deviceManager.removeAudioCallback (&rig.engine);
        rig.engine.shutdownAudio();

        EXPECT_NEAR (r.t20Ms, sceneRt, 0.05 * sceneRt) << rt60;
        EXPECT_NEAR (r.t30Ms, sceneRt, 0.05 * sceneRt) << rt60;
        EXPECT_NEAR (truth.t20Ms, sceneRt, 0.05 * sceneRt) << "the scene's own response, " << rt60;
        EXPECT_NEAR (r.edtMs, truth.edtMs, 0.05 * truth.edtMs) << rt60;
        // Clarity in dB: within half of the 1 dB that ISO 3382-1 gives as just noticeable.
        EXPECT_NEAR (r.c50Db, truth.c50Db, 0.5) << rt60;
        EXPECT_NEAR (r.c80Db, truth.c80Db, 0.5) << rt60;
        EXPECT_NEAR (r.d50Pct, truth.d50Pct, 0.05 * truth.d50Pct) << rt60;
        EXPECT_NEAR (r.tsMs, truth.tsMs, 0.05 * truth.tsMs) << rt60;

        // Octave bands: the scene's tail is white, so every band decays like the broadband tail. Below 500 Hz
        // a 20 dB decay of a short tail holds few independent cycles, so those bands scatter more.
        ASSERT_EQ (r.bandCentres.size(), 8u);
        for (size_t i = 0; i < r.bandCentres.size(); ++i)
            EXPECT_NEAR (r.bandT20Ms[i], sceneRt, (r.bandCentres[i] < 500.0f ? 0.35 : 0.1) * sceneRt)
                << rt60 << " band " << r.bandCentres[i];
    }
}
