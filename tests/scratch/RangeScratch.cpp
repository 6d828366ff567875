/*
 * Two disabled tests that print decay figures of synthetic responses and assert nothing; they run
 * only when GoogleTest is told to include disabled tests. One analyses a single noisy response
 * with four window lengths, the other sets the octave bands of a noisy response beside those of
 * its clean twin. Fixed seeds repeat the same input on each run.
 */
#include <gtest/gtest.h>
#include "engine/AcousticsAnalysis.h"
#include <iostream>
TEST (RangeScratch, DISABLED_Panel)
{
    std::vector<float> ir; juce::Random random (3); const int peak = 960; const int n = peak + 48000 * 1.2;
    ir.assign ((size_t) n, 0.0f);
    // Noise whose amplitude falls by 60 dB in 400 ms: at k = 19200 the exponent is -3, a factor of
    // 0.001.
    for (int k = 0; k + peak < n; ++k) ir[(size_t) (k + peak)] = (float) ((random.nextDouble() * 2.0 - 1.0) * std::pow (10.0, -3.0 * k / (400.0 * 48.0)));
    ir[(size_t) peak] = 1.0f;
    juce::Random r5 (5); for (auto& v : ir) v += (float) ((r5.nextDouble() * 2.0 - 1.0) * 0.3);
    for (float post : {1000.0f, 1141.0f, 1160.0f, 1200.0f}) { const auto b = AcousticsAnalysis::analyseBroadband (ir, (float) peak, 48000.0, post, true); std::cout << post << " ";
    std::cout << "range " << b.decayRangeDb << " noiseFound " << b.noiseFound << " inNoise " << b.decayInNoise << " sunk " << b.decaySunkEarly << " outlasts " << b.decayOutlastsWindow << "\n"; }
}
#include <juce_dsp/juce_dsp.h>
TEST (RangeScratch, DISABLED_Bands)
{
    const double rate = 48000.0; const int pre = 960;
    juce::Random random0 (11);
    std::vector<float> clean ((size_t) (pre + 1.16 * rate), 0.0f);
    for (size_t k = 0; k + (size_t) pre < clean.size(); ++k)
        clean[k + (size_t) pre] = (float) ((random0.nextDouble() * 2.0 - 1.0) * std::pow (10.0, -3.0 * (double) k / (0.4 * rate)));
    clean[(size_t) pre] = 1.0f;
    // Each pass makes a new filter with cleared state; two second-order passes fall by about 24 dB
    // per octave above 200 Hz. Filtering moves the peak, hence the search below.
    for (int twice = 0; twice < 2; ++twice) { juce::dsp::IIR::Filter<float> lp (juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 200.0f)); for (auto& v : clean) v = lp.processSample (v); }
    const auto peak = (float) (std::max_element (clean.begin(), clean.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - clean.begin());
    // Added after the low-pass, so the noise also fills the high bands, where little of the decay
    // is left.
    juce::Random random (12); auto noisy = clean; for (auto& v : noisy) v += 4.0e-4f * (random.nextFloat() * 2.0f - 1.0f);
    const auto truth = AcousticsAnalysis::octaveBands (clean, AcousticsAnalysis::analyseBroadband (clean, peak, rate, 1140.5f, true), rate);
    const auto bands = AcousticsAnalysis::octaveBands (noisy, AcousticsAnalysis::analyseBroadband (noisy, peak, rate, 1140.5f, true), rate);
    for (size_t i = 0; i < bands.size(); ++i)
        std::cout << bands[i].centreHz << " heard " << bands[i].heard << " valid " << bands[i].t20Valid << " t20 " << bands[i].t20Ms << " truth " << truth[i].t20Ms << " range " << bands[i].decayRangeDb << " margin " << bands[i].t20MarginDb << " level " << bands[i].levelDb << "\n";
}
