// Local diagnostics only: dumps, per update, the measured response against the car's truth.
#include "tests/panels/response/RoomFamily.h"
#include <gtest/gtest.h>
#include <iostream>

using namespace tzo::test::roomfamily;
using namespace tzo::test;
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"

namespace
{
juce::String env (const char* name, const char* fallback)
{
    const auto v = juce::SystemStats::getEnvironmentVariable (name, fallback);
    return v;
}
}

TEST (RoomDump, DISABLED_Dump)
{
    const auto seed = (juce::uint64) env ("DUMP_SEED", "53").getLargeIntValue();
    const int index = env ("DUMP_CAR", "29").getIntValue();
    const int updates = env ("DUMP_UPDATES", "20").getIntValue();
    // Updates not listed are still run, just not printed. The entries are compared as text, so
    // write them without spaces: " 5" would not match "5".
    const auto every = juce::StringArray::fromTokens (env ("DUMP_AT", "1,5,20"), ",", "");
    const auto car = carOf (seed, index);
    std::cout << car.describe() << "\n" << car.sceneLine() << "\n";
    SteppedAcousticsScreen stepped (car.rate, car.scene);
    auto& panel = stepped.screen();
    const auto& s = panel.analyserSettings;
    const int pre = (int) std::floor (s.irPreMs * car.rate / 1000.0);
    const int post = (int) std::floor (s.irPostMs * car.rate / 1000.0);
    const auto truths = truthsOf (car, s);
    std::cout << "truth C80 " << truths[0].figures[4].value << " EDT " << truths[0].figures[0].value << " T20 "
              << truths[0].figures[1].value << " T30 " << truths[0].figures[2].value << " Ts " << truths[0].figures[6].value << "\n";
    for (int u = 1; u <= updates; ++u)
    {
        ASSERT_TRUE (stepped.nextUpdate());
        if (! every.contains (juce::String (u)))
            continue;
        const auto r = panel.analyser->getResults();
        // The analysis is repeated on the panel's own response to reach inner values such as the
        // fit limit and margins. In the output an x after T20 or T30 marks a value that is not
        // valid.
        const auto b = AcousticsAnalysis::analyseBroadband (r.ir, (float) r.peakIndex, r.sampleRate, s.irPostMs, true);
        std::cout << "update " << u << " peak " << r.peakIndex << " n " << r.ir.size() << " usable " << b.usableLength
                  << " fitLimit " << b.fitLimit << " range " << b.decayRangeDb << " late " << b.lateRangeDb << " crossing " << b.crossingFound << " outlasts " << b.decayOutlastsWindow
                  << " C80 " << b.clarity.c80Db << " EDT " << b.edt.timeMs << " T20 " << b.t20.timeMs << (b.t20.valid?"":"x") << " T30 " << b.t30.timeMs << (b.t30.valid?"":"x") << " Ts " << b.clarity.tsMs
                  << " hint " << panel.hintLabel.getText() << "\n";
        {
            // The search begins at the peak, so the length found counts samples from there.
            const auto c = AcousticsAnalysis::findNoiseCut (r.ir.data() + r.peakIndex, b.windowFitLimit, r.sampleRate);
            std::cout << "  cut found " << c.found << " len(ms) " << c.length * 1000.0 / r.sampleRate
                      << " slope dB/s " << c.decayDbPerSample * r.sampleRate << "\n  margins";
            for (float m : b.marginDb) std::cout << " " << m;
            // The xi figures give the distance of a fit from a straight line in thousandths: an r2
            // of 0.995 prints as 5.
            std::cout << " spread " << b.fitSpread[0] << "," << b.fitSpread[1] << "," << b.fitSpread[2] << " readEDT " << b.readEdt.timeMs << " xiEDT " << 1000 * (1 - b.readEdt.r2) << " xiT20 " << 1000 * (1 - b.readT20.r2) << " xiT30 " << 1000 * (1 - b.readT30.r2) << " C50 " << b.clarity.c50Db << "\n";
            // The braces around this are a plain scope, so continue goes on to the next update and
            // skips the slow comparison below unless DUMP_BLOCKS is set to something other than 0.
            if (env ("DUMP_BLOCKS", "0") == "0") continue;
        }
        // the noise-free response cut the same way, from the measured peak
        auto h0 = noiseFreeResponse (car.scene, car.rate, s.fftOrder, (int) r.ir.size() + 4 * pre + (int) (0.05 * car.rate));
        // The zeros in front let the measured samples before the peak line up with silence ahead
        // of the true response.
        std::vector<double> h ((size_t) (2 * pre), 0.0); h.insert (h.end(), h0.begin(), h0.end());
        // align: best lag by correlation
        const int n = (int) r.ir.size();
        int bestLag = 0; double best = -1;
        for (int lag = 0; lag + n <= (int) h.size(); ++lag)
        {
            double c = 0; for (int i = 0; i < n; i += 1) c += r.ir[(size_t) i] * h[(size_t) (lag + i)];
            // Comparing magnitudes lets a response of inverted polarity align as well. Starting
            // best at -1 makes lag 0 count even when its correlation is zero.
            if (std::abs (c) > best) best = std::abs (c), bestLag = lag;
        }
        std::vector<double> t ((size_t) n);
        for (int i = 0; i < n; ++i) t[(size_t) i] = h[(size_t) (bestLag + i)];
        // Half-cosine fades shape the truth at both ends. With pre = 960, post = 48000 and n =
        // 48960 they take 960 samples, the smaller of 6120 and 960, and 12000, the smaller of
        // 12240 and 12000.
        const int fadeIn = std::min (n / 8, pre), fadeOut = std::min (n / 4, post / 4);
        for (int i = 0; i < fadeIn; ++i) t[(size_t) i] *= 0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * i / fadeIn));
        for (int k = 0; k < fadeOut; ++k) t[(size_t) (n - fadeOut + k)] *= 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * k / fadeOut));
        double num = 0, den = 0;
        for (int i = 0; i < n; ++i) num += r.ir[(size_t) i] * t[(size_t) i], den += t[(size_t) i] * t[(size_t) i];
        // The least-squares gain that brings the truth closest to the measurement. It turns
        // negative for inverted polarity, so the residual below holds only what no gain can
        // explain.
        const double scale = num / den;
        const int block = (int) (0.01 * car.rate);
        {
            // Backward integration: rem[k] becomes the energy from k to the end. The extra zero
            // element gives the last sample a k + 1 to add to.
            std::vector<double> rem ((size_t) (n - r.peakIndex + 1), 0.0);
            // The fade length is added back in the loop's limit, so the sum covers at most post
            // samples from the peak.
            const int fitS = post - fadeOut;
            for (int k = std::min (n - r.peakIndex, fitS + fadeOut); k-- > 0;) rem[(size_t) k] = rem[(size_t) k + 1] + scale * scale * t[(size_t) (r.peakIndex + k)] * t[(size_t) (r.peakIndex + k)];
            std::cout << "  EDC ms: measured / truth\n";
            for (double ms : {1.0, 2.0, 5.0, 10.0, 15.0, 20.0, 30.0, 40.0, 50.0, 60.0, 80.0, 100.0, 130.0})
            {
                const auto k = (size_t) (ms * car.rate / 1000.0);
                // 999 stands for a time past the end of the measured curve. The truth is taken
                // relative to its energy from the peak on, so it starts at 0 dB.
                std::cout << "   " << ms << " " << (k < b.decayDb.size() ? b.decayDb[k] : 999.0f) << " " << 10 * std::log10 (rem[k] / rem[0]) << "\n";
            }
        }
        std::cout << "  block(10ms) from peak: measured / truth / residual dB (re peak block)\n";
        // Only whole blocks are printed; a shorter remainder at the end is left out.
        for (int start = r.peakIndex; start + block <= n; start += block)
        {
            double m = 0, tr = 0, re = 0;
            for (int k = start; k < start + block; ++k)
            {
                m += (double) r.ir[(size_t) k] * r.ir[(size_t) k];
                tr += scale * scale * t[(size_t) k] * t[(size_t) k];
                const double d = r.ir[(size_t) k] - scale * t[(size_t) k];
                re += d * d;
            }
            // Mean energy per sample in dB. The tiny term keeps the logarithm finite: an all-zero
            // block prints as -300.
            const auto db = [block] (double e) { return 10.0 * std::log10 (e / block + 1e-30); };
            std::cout << "  " << (start - r.peakIndex) * 1000 / (int) car.rate << "ms " << juce::String (db (m), 1) << " " << juce::String (db (tr), 1) << " " << juce::String (db (re), 1) << "\n";
        }
    }
}
