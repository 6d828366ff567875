#include <gtest/gtest.h>

#include "engine/BandLevels.h"
#include "engine/Smoothing.h"
#include "panels/levels/PinkNoisePanel.h"
#include "panels/response/RTAPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"
#include "tests/engine/PlayedNoiseTruth.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/DelayOutOfReach.h"

#include <cmath>
#include <complex>
#include <optional>

namespace
{
/** The speakers the scene puts on output 1 alone (the screens play on every output), with the scene's noise;
    the given speaker when TZO_SIM_SCENE names no scene. Empty speakers with the reason when there are none.
 */
SimScene sceneOnFirstOutput (SimScene::Speaker own, juce::String& why)
{
    SimScene ownScene;
    ownScene.noiseDb = -85.0;
    ownScene.speakers = {own};
    SimScene scene;
    juce::String error;
    if (!tzo::test::sceneUnderTest (scene, ownScene, error))
    {
        why = error;
        scene.speakers.clear();
        return scene;
    }
    why = tzo::test::whyNoCar (scene);
    scene.speakers = tzo::test::speakersOn (scene, 0);
    scene.input2 = SimScene::Input2::silence;
    if (why.isEmpty() && scene.speakers.empty())
        why = "the scene has no speaker on output 1";
    return scene;
}

/** Magnitude (dB) of a speaker's band and peaks at f, without its gain. */
double speakerBandDb (const SimScene::Speaker& s, double f)
{
    auto unity = s;
    unity.gainDb = 0.0;
    unity.polarity = 1;
    return 10.0 * std::log10 (tzo::test::speakerPowerAt (unity, 48000.0, f) + 1.0e-30);
}

/** The power response of a Hann window at v bins from its centre (1 at the centre). */
double hannPowerResponse (double v)
{
    const double pi = juce::MathConstants<double>::pi;
    const auto sinc = [pi] (double u) { return std::abs (u) < 1.0e-9 ? 1.0 : std::sin (pi * u) / (pi * u); };
    const double w = sinc (v) + 0.5 * sinc (v - 1.0) + 0.5 * sinc (v + 1.0);
    return w * w;
}

/** A speaker's band and peaks (dB, without its gain) as the transfer function shows them on its bins of
   binHz: a frame under a Hann window gives each bin the response around it weighted by the window's power
   response (its main lobe spans two bins either side) and by the pink noise played, then the screen smooths
   the curve over the given width in octaves. */
std::vector<float> shownBandDb (const SimScene::Speaker& s, size_t bins, double binHz, float smoothingOctaves)
{
    constexpr int steps = 10, reach = 4 * steps; // a tenth of a bin, four bins either side
    std::vector<double> kernel;
    for (int j = -reach; j <= reach; ++j)
        kernel.push_back (hannPowerResponse ((double) j / steps));
    std::vector<double> amplitude (bins * steps + reach + 1);
    for (size_t i = 1; i < amplitude.size(); ++i)
        amplitude[i] = std::pow (10.0, speakerBandDb (s, (double) i * binHz / steps) / 20.0);
    std::vector<float> shown (bins);
    for (size_t k = 0; k < bins; ++k)
    {
        double sum = 0.0, weights = 0.0;
        for (int j = -reach; j <= reach; ++j)
            if (const int i = (int) k * steps + j; i >= 1)
            {
                const double weight = kernel[(size_t) (j + reach)] / i; // pink: power falls as 1 / f
                sum += weight * amplitude[(size_t) i];
                weights += weight;
            }
        shown[k] = (float) (20.0 * std::log10 (sum / weights + 1.0e-15));
    }
    smoothFractionalOctave (shown, 2.0 * binHz * (double) (bins - 1), smoothingOctaves);
    return shown;
}

/** A curve of bins of binHz read at f, between its bins. */
double curveAt (const std::vector<float>& dB, double binHz, double f)
{
    const double position = f / binHz;
    const auto i = std::min ((size_t) position, dB.size() - 2);
    const double t = position - (double) i;
    return (1.0 - t) * dB[i] + t * dB[i + 1];
}

/** The frequencies below and above fCentre where a curve (a function of f) first falls 3 dB below its
    level at fCentre, scanning a fine logarithmic grid. */
/** The lowest frequency minus3dBCorners looks down to. */
constexpr double lowestScannedHz = 20.0;

template <typename Curve> std::pair<double, double> minus3dBCorners (Curve curve, double fCentre)
{
    const double reference = curve (fCentre);
    double low = 0.0, high = 0.0;
    for (double f = fCentre; f > lowestScannedHz && low == 0.0; f /= 1.002)
        if (curve (f) <= reference - 3.0)
            low = f;
    for (double f = fCentre; f < 20000.0 && high == 0.0; f *= 1.002)
        if (curve (f) <= reference - 3.0)
            high = f;
    return {low, high};
}
} // namespace

// The Pink Noise screen plays its noise through the simulated car and its live trace of the microphone falls
// 3 dB per octave, as pink noise does, over 100 Hz ... 10 kHz in third-octave bands.
TEST (PinkNoiseScreenE2E, e2e_LiveTraceOfTheSimulatedMicrophoneIsPink)
{
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.gainDb = -6.0;
    juce::String why;
    const auto scene = sceneOnFirstOutput (speaker, why);
    if (why.isNotEmpty())
    {
        GTEST_SKIP() << why;
    }

    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);

    PinkNoisePanel panel (rig.engine);
    panel.setSize (836, 528);
    panel.averageBox.setSelectedId (1, juce::dontSendNotification);
    panel.toggleRunning();
    ASSERT_TRUE (panel.isRunning());

    // Power average of many readings, as the eye averages the moving live trace, in sixteen groups whose
    // scatter gives the average's standard error, measured with 15 degrees of freedom (eight groups left 7,
    // and a standard error that read from a fifth to one and a half times the true one).
    constexpr int groups = 16, steps = 480;
    std::vector<std::vector<double>> power (groups);
    int readings = 0;
    for (int k = 0; k < steps; ++k)
    {
        rig.device->processBlocks (8);
        const int before = panel.frameCount;
        panel.timerCallback();
        if (panel.frameCount == before)
            continue;
        auto& group = power[(size_t) (k * groups / steps)];
        group.resize (panel.lastSpectrum.size(), 0.0);
        for (size_t i = 0; i < group.size(); ++i)
            group[i] += std::pow (10.0, panel.lastSpectrum[i] / 10.0);
        ++readings;
    }
    panel.deactivate();
    ASSERT_GT (readings, 400);
    tzo::test::saveSnapshot (panel, "pinknoise_simulated_car");

    // The truth: the bands of the noise's power through the speakers, read as the screen reads them, over
    // draws of their tails. A bin of a Hann-windowed frame holds, on average, the power around it weighted by
    // the window's power response; a band is the mean of the bins bandLevelDb takes. A resonance at a band's
    // edge moves a band read so by more than a decibel from the band's own mean.
    const auto centres = isoThirdOctaveFrequencies();
    const auto pink = tzo::test::pinkNoiseSpectrum (48000.0, 16, panel.gain.load());
    const double noise = std::pow (10.0, scene.noiseDb / 10.0);
    double pinkTotal = 0.0;
    for (double v : pink.power)
        pinkTotal += v;
    const size_t screenBins = panel.lastSpectrum.size();
    ASSERT_GT (screenBins, 2u);
    const double screenBinHz = 48000.0 / 2.0 / (double) (screenBins - 1);
    auto bandsAsShown = [&] (const tzo::test::PowerSpectrum& response)
    {
        std::vector<float> binsDb (screenBins, -200.0f);
        const auto fineOf = [&pink] (double hz) { return (long long) std::lround (hz / pink.binHz); };
        const auto lastFine = (long long) pink.power.size() - 1;
        for (size_t k = 1; k * screenBinHz < 12000.0 && k < screenBins; ++k)
        {
            double sum = 0.0, weights = 0.0;
            const double centre = (double) k * screenBinHz;
            for (auto m = std::max (1LL, fineOf (centre - 4.0 * screenBinHz));
                 m <= std::min (lastFine, fineOf (centre + 4.0 * screenBinHz)); ++m)
            {
                const double weight = hannPowerResponse (((double) m * pink.binHz - centre) / screenBinHz);
                const auto j = std::min (response.power.size() - 1,
                                         (size_t) std::lround ((double) m * pink.binHz / response.binHz));
                // The background noise is pink too, of the scene's power.
                sum += weight * pink.power[(size_t) m] * (response.power[j] + noise / pinkTotal);
                weights += weight;
            }
            binsDb[k] = (float) (10.0 * std::log10 (sum / weights + 1.0e-30));
        }
        std::vector<double> out;
        for (float f : centres)
            out.push_back (bandLevelDb (binsDb, screenBinHz, f, 1.0f / 3.0f));
        return out;
    };
    const auto truth = tzo::test::overDraws (scene.speakers, 48000.0,
                                             [&] (const std::vector<double>& h) {
                                                 return bandsAsShown (tzo::test::powerResponse (
                                                     h, 48000.0, tzo::test::powerOfTwoAtLeast (h.size())));
                                             });

    std::vector<std::vector<float>> meanDb (groups);
    for (int g = 0; g < groups; ++g)
    {
        ASSERT_FALSE (power[(size_t) g].empty());
        for (double p : power[(size_t) g])
            meanDb[(size_t) g].push_back ((float) (10.0 * std::log10 (p)));
    }
    const double binHz = 48000.0 / 2.0 / (double) (meanDb[0].size() - 1);

    // Bands of 100 Hz to 10 kHz within 20 dB of the strongest, relative to the strongest: the pink slope
    // times the speakers' band, peaks and tails.
    auto checked = [&centres] (size_t i) { return centres[i] >= 100.0f && centres[i] <= 10000.0f; };
    std::optional<size_t> strongest;
    for (size_t i = 0; i < centres.size(); ++i)
        if (checked (i) && (!strongest || truth[i].mean > truth[*strongest].mean))
            strongest = i;
    ASSERT_TRUE (strongest.has_value());
    const size_t reference = *strongest;
    for (size_t i = 0; i < centres.size(); ++i)
    {
        const float f = centres[i];
        if (!checked (i) || truth[i].mean < truth[reference].mean - 20.0)
            continue;
        double mean = 0.0, squares = 0.0;
        std::vector<double> relative;
        for (const auto& group : meanDb)
            relative.push_back (bandLevelDb (group, binHz, f, 1.0f / 3.0f) -
                                bandLevelDb (group, binHz, centres[reference], 1.0f / 3.0f));
        for (double r : relative)
            mean += r / groups;
        for (double r : relative)
            squares += (r - mean) * (r - mean);
        const tzo::test::Scatter measured{std::sqrt (squares / (groups - 1) / groups), groups - 1.0};
        // Beyond the statistics: 1 dB for what the truth leaves out of the screen's spectrum (the window's
        // response beyond four bins, the generator's own spectrum read at 2^16 points). On a car without
        // tails the average scatters by about 0.15 dB and a band 2.5 dB off still fails.
        EXPECT_NEAR (mean, truth[i].mean - truth[reference].mean,
                     1.0 + tzo::test::fourSigmaOf ({measured, tzo::test::tailScatter (truth[i]),
                                                    tzo::test::tailScatter (truth[reference])}))
            << f << " Hz, standard error " << measured.sigma << " dB";
    }
}

// The RTA in Transfer Function mode measures a scene speaker's band-pass and its delay, with a coherence near
// 1 in the pass band, and gives the engine's analyser back when it stops.
TEST (RtaScreenE2E, e2e_TransferFunctionShowsTheSpeakersBandAndDelay)
{
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.delayMs = 1.7;
    speaker.gainDb = -3.0;
    speaker.hpHz = 150.0;
    speaker.lpHz = 5000.0;
    juce::String why;
    const auto scene = sceneOnFirstOutput (speaker, why);
    if (why.isNotEmpty())
    {
        GTEST_SKIP() << why;
    }
    if (scene.speakers.size() > 1)
    {
        GTEST_SKIP() << "output 1 feeds several speakers: the check reads one speaker's band";
    }
    const auto& truth = scene.speakers[0];
    // The transfer function's impulse response peaks where the speaker's does; the averaged frames leak at
    // most the response's energy over a frame of 8192 samples into each lag.
    const auto response = tzo::test::responseOf (scene.speakers, 48000.0);
    double energy = 0.0;
    for (size_t i = 0; i < response.direct.size(); ++i)
        energy += response.direct[i] * response.direct[i] + response.tailVariance[i];
    const auto arrival = tzo::test::arrivalOf (response, 0.1, energy / 8192.0);
    // A tail adds its energy, partly, to the measured magnitude, and as much noise to the coherence. The car
    // plays one draw of it, whose part at each frequency has an RMS of the square root of that energy against
    // the direct sound: the magnitude ripples by up to rippleDb (a subwoofer's 250 ms tail adds only 0.24 dB
    // but moves its -3 dB corner by 5 to 7 %).
    const double tailEnergy = tzo::test::tailEnergy (truth, 48000.0);
    const double tailDb = 10.0 * std::log10 (1.0 + tailEnergy);
    const double rippleDb = 20.0 * std::log10 (1.0 + std::sqrt (tailEnergy));

    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    const double roundTripMs = rig.device->getRoundTripSamples() / 48.0;
    // A sound that comes back later than the transfer function's delay finder searches gives no curve.
    const auto reach = tzo::test::reachOf (scene.speakers, roundTripMs, arrival.ms, 48000.0);
    if (reach == tzo::test::Reach::atTheEdge)
    {
        GTEST_SKIP() << tzo::test::atTheEdgeReason (48000.0);
    }

    RTAPanel panel (rig.engine);
    panel.setSize (836, 528);
    const int usersBefore = rig.engine.transferUsers;
    panel.modeBox.setSelectedId (2, juce::sendNotificationSync);
    panel.smoothingBox.setSelectedId (2, juce::sendNotificationSync); // 1/6 octave
    panel.togglePlay();
    // A sound within reach has its delay found, after more frames the narrower its band (a low unit alone);
    // the averages start over then.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&]
        {
            return panel.transferResults.valid &&
                   (panel.transferResults.delayFound || reach == tzo::test::Reach::beyond) &&
                   rig.engine.transferAnalyser->getFramesAveraged() >= 60;
        },
        120000))
        << panel.transferMessage.getText();
    panel.deactivate();
    EXPECT_EQ (rig.engine.transferUsers, usersBefore);
    EXPECT_FALSE (rig.engine.playing.load());
    if (reach == tzo::test::Reach::beyond)
    {
        tzo::test::expectRtaSaysOutOfReach (panel, 48000.0);
        return;
    }

    const auto& shown = panel.display->traces[0];
    ASSERT_EQ (shown.name, "H1 Magnitude");
    ASSERT_GT (shown.dB.size(), 1000u);
    const double binHz = 24000.0 / (double) (shown.dB.size() - 1);
    auto measured = [&] (double f) { return curveAt (shown.dB, binHz, f); };
    // The middle of the speaker's band: between its corners, or two octaves inside its only one.
    const double centre = truth.hpHz > 0.0 && truth.lpHz > 0.0 ? std::sqrt (truth.hpHz * truth.lpHz)
                          : truth.hpHz > 0.0                   ? std::min (4.0 * truth.hpHz, 10000.0)
                          : truth.lpHz > 0.0                   ? std::max (truth.lpHz / 4.0, 40.0)
                                                               : 1000.0;
    // A tail ripples the measured magnitude by several dB, more than the smoothing evens out: the band's
    // corners and level are checked on speakers whose tail ripples it by less than 1 dB.
    // The truth is the band as the screen resolves it: at a low unit's corners its bins and its smoothing
    // span more than the tolerance.
    if (rippleDb < 1.0)
    {
        const auto band = shownBandDb (truth, shown.dB.size(), binHz, panel.analysis.smoothingOctaves);
        const auto expected = minus3dBCorners ([&] (double f) { return curveAt (band, binHz, f); }, centre);
        const auto found = minus3dBCorners (measured, centre);
        // A corner is checked within 5 % and a bin of the frame: between its bins the curve is a straight
        // line, and a low unit's corner (some 30 Hz against bins of 2.9 Hz) is placed within about one of
        // them. A low corner is checked where the truth has one above the lowest frequency the scan reaches
        // by more than that: nearer, the measured one may lie below it, where the scan finds none.
        const double lowTolerance = 0.05 * expected.first + binHz;
        if (truth.hpHz > 0.0 && expected.first - lowTolerance > lowestScannedHz)
        {
            EXPECT_NEAR (found.first, expected.first, lowTolerance);
        }
        if (truth.lpHz > 0.0)
        {
            EXPECT_NEAR (found.second, expected.second, 0.05 * expected.second + binHz);
        }
        EXPECT_NEAR (measured (centre), truth.gainDb + curveAt (band, binHz, centre), 1.0 + tailDb);
    }

    if (arrival.sharp)
    {
        EXPECT_NEAR (panel.transferResults.latencyMs, roundTripMs + arrival.ms, 0.1);
    }

    // Coherence near 1 across the pass band, as the strip shows it.
    const auto& coherence = panel.phaseStrip->coherence;
    ASSERT_EQ (coherence.size(), shown.dB.size());
    const double passLow = truth.hpHz > 0.0 ? 2.0 * truth.hpHz : 100.0;
    const double passHigh = truth.lpHz > 0.0 ? truth.lpHz / 2.0 : 10000.0;
    for (double f = passLow; f <= passHigh && tailDb < 1.0; f *= 1.25)
        EXPECT_GT (coherence[(size_t) (f / binHz)], 0.9f) << f << " Hz";
    tzo::test::saveSnapshot (panel, "rta_transfer_simulated_speaker");
}
