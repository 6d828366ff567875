/*
 * Simulates a car with delay lines: what the program plays goes into one ring per output, and the
 * inputs are computed from older samples of those rings. prepare() designs the delays, filters and
 * tails, sizes the rings for the longest lag and ends with reset(). In each block renderInputs()
 * must run before pushOutputs(), with the same number of samples: both index the rings from now,
 * which pushOutputs() then advances. A speaker's sound passes through delay, band filters, peaks,
 * distortion, tail and gain before it is summed; an active jig replaces the whole car.
 */
#include "engine/SimCarModel.h"

#include <cmath>

namespace
{
// Sums the power series of the modified Bessel function I0, whose k-th term is ((x/2)^k / k!)^2.
// Each term follows from the one before, so no factorial is formed that could overflow.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1.0e-16)
            break;
    }
    return sum;
}

double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}
} // namespace

SimCarModel::SimCarModel() = default;
SimCarModel::~SimCarModel() = default;

void SimCarModel::FractionalDelay::design (double delay, int minLag)
{
    jassert (delay >= minLag);
    auto whole = (int) std::floor (delay);
    auto fraction = delay - whole;
    // A delay that rounding left just below a whole number counts as whole, which gives one exact
    // tap instead of a needless filter.
    if (fraction > 1.0 - 1.0e-9)
    {
        ++whole;
        fraction = 0.0;
    }

    taps.fill (0.0f);
    if (fraction < 1.0e-9)
    {
        newestLag = whole;
        numTaps = 1;
        taps[0] = 1.0f;
        return;
    }

    // Kaiser-windowed sinc centred between samples `whole` and `whole + 1`, as long as the history allows.
    const int half = juce::jlimit (1, maxHalfTaps, whole - minLag + 1);
    // The limit on half keeps newestLag at or above minLag. With minLag 512, a delay of 768.5 gets
    // half = 16 and lags 753 to 784; a delay of 512.5 gets half = 1 and lags 512 and 513.
    newestLag = whole - half + 1;
    numTaps = 2 * half;
    // A larger beta lowers the side lobes but widens the main lobe, which a short filter cannot
    // afford.
    const double beta = half >= 8 ? 8.0 : 5.0;
    double sum = 0.0;
    std::array<double, 2 * maxHalfTaps> w{};
    for (int j = 0; j < numTaps; ++j)
    {
        const double x = fraction - (newestLag + j - whole); // distance from the wanted point, in samples
        const double sinc = std::abs (x) < 1.0e-12 ? 1.0
                                                   : std::sin (juce::MathConstants<double>::pi * x) /
                                                         (juce::MathConstants<double>::pi * x);
        // Keeps rounding from making the square root's argument negative.
        const double r = juce::jlimit (-1.0, 1.0, x / half);
        w[(size_t) j] = sinc * besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
        sum += w[(size_t) j];
    }
    // Dividing by the sum makes the taps add up to 1, so the level at low frequencies does not
    // depend on the fraction.
    for (int j = 0; j < numTaps; ++j)
        taps[(size_t) j] = (float) (w[(size_t) j] / sum);
}

void SimCarModel::Biquad::design (bool highPass, double frequency, double rate)
{
    z1 = z2 = 0.0;
    // A frequency of 0 means no filter: the coefficients stay as they were, and callers must test
    // active before they call process().
    active = frequency > 0.0;
    if (!active)
        return;

    const double w0 = juce::MathConstants<double>::twoPi * frequency / rate;
    // Butterworth: Q = 1/sqrt(2), so alpha = sin(w0) / (2 Q) = sin(w0) / sqrt(2).
    const double cosW = std::cos (w0), alpha = std::sin (w0) / juce::MathConstants<double>::sqrt2;
    const double a0 = 1.0 + alpha;
    // The two types share their denominator. The high-pass numerator is zero at 0 Hz, the low-pass
    // one at half the sample rate.
    if (highPass)
    {
        b0 = (1.0 + cosW) / 2.0 / a0;
        b1 = -(1.0 + cosW) / a0;
    }
    else
    {
        b0 = (1.0 - cosW) / 2.0 / a0;
        b1 = (1.0 - cosW) / a0;
    }
    b2 = b0;
    a1 = -2.0 * cosW / a0;
    a2 = (1.0 - alpha) / a0;
}

void SimCarModel::Biquad::designPeak (double frequency, double gainDb, double q, double rate)
{
    z1 = z2 = 0.0;
    active = frequency > 0.0 && frequency < 0.49 * rate && gainDb != 0.0 && q > 0.0;
    if (!active)
        return;

    // Half the gain goes into the numerator and half into the denominator, hence 40 and not 20. At
    // the centre the two multiply: 6 dB gives A = 1.41 and a gain of A * A = 2.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = juce::MathConstants<double>::twoPi * frequency / rate;
    const double cosW = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    b0 = (1.0 + alpha * A) / a0;
    b1 = -2.0 * cosW / a0;
    b2 = (1.0 - alpha * A) / a0;
    a1 = b1;
    a2 = (1.0 - alpha / A) / a0;
}

void SimCarModel::PinkNoise::seed (juce::uint64 seedValue) noexcept
{
    // xorshift never leaves a state of zero; adding 1 gives seed 0 a usable state.
    state = seedValue * 0x9E3779B97F4A7C15ull + 1;
    pinking.reset();

    // The filter's gain for white noise of variance 1/3, from the energy of its impulse response.
    PinkNoise probe;
    // The impulse runs through a separate probe, so this generator's own filter is still clear
    // when the first sample is drawn.
    double energy = 0.0;
    double impulse = 1.0;
    for (int i = 0; i < 40000; ++i)
    {
        const double y = probe.filter (impulse);
        energy += y * y;
        impulse = 0.0;
    }
    // White noise of variance 1/3 leaves the filter with variance energy / 3, so this scale brings
    // next() to an RMS of about 1 and noiseGain alone sets the level.
    scale = (float) (1.0 / std::sqrt (energy / 3.0));
}

float SimCarModel::PinkNoise::nextRaw() noexcept
{
    // xorshift64* -> uniform white noise in [-1, 1)
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // Keeps the top 24 bits, 0 to 2^24 - 1: 0 maps to -1 and 2^23 maps to 0.
    const auto bits = (state * 0x2545F4914F6CDD1Dull) >> 40;
    const double white = (double) bits / (double) (1ull << 23) - 1.0;
    return (float) filter (white);
}

double SimCarModel::PinkNoise::filter (double white) noexcept
{
    return pinking.process (white);
}

void SimCarModel::prepare (const SimScene& newScene, double rate, int newBlockSize)
{
    scene = newScene;
    sampleRate = rate;
    blockSize = juce::jmax (1, newBlockSize);
    roundTrip = scene.roundTripSamples (blockSize);

    const int partition = SimReverbTail::partitionFor (sampleRate);
    paths.clear();
    paths.reserve (scene.speakers.size());
    // Starts at the round trip because the loopback reads exactly that far back, even in a scene
    // without speakers.
    int longestLag = roundTrip;
    for (size_t i = 0; i < scene.speakers.size(); ++i)
    {
        const auto& s = scene.speakers[i];
        Path p;
        p.output = s.output;
        // No tap may be newer than blockSize: the block being rendered has not been played yet,
        // and its last sample, now + blockSize - 1, then reads now - 1 at the latest.
        p.delay.design (roundTrip + SimScene::delaySamples (s, sampleRate), blockSize);
        longestLag = juce::jmax (longestLag, p.delay.oldestLag());

        const bool audible = designBand (p, s, sampleRate);
        p.h2 = (float) s.h2;
        p.h3 = (float) s.h3;
        p.gain = audible ? (float) (dbToGain (s.gainDb) * (s.polarity < 0 ? -1.0 : 1.0)) : 0.0f;
        // Energy grows with the square of the gain, so startGain is the root of the wanted energy
        // over that of the envelope at this rate. For a speaker without filters at
        // tailReferenceRate it comes out as 0.1.
        if (s.rt60Ms > 0.0)
        {
            // The tail is what the speaker plays, reflected: it runs through the speaker's band and peaks.
            const auto startGain =
                (float) std::sqrt (tailEnergy (s) / SimReverbTail::envelopeEnergy (s.rt60Ms, sampleRate));
            p.tail = std::make_unique<SimReverbTail>();
            p.tail->prepare (
                SimReverbTail::makeImpulse (s.rt60Ms, sampleRate, startGain, 7919 + (juce::int64) i),
                partition);
        }
        paths.push_back (std::move (p));
    }

    input2Gain = (float) dbToGain (scene.input2GainDb);
    const double input2DelaySamples = scene.input2DelayMs * sampleRate / 1000.0;
    if (scene.input2 == SimScene::Input2::reference)
    {
        input2Delay.design (roundTrip + input2DelaySamples, blockSize);
        longestLag = juce::jmax (longestLag, input2Delay.oldestLag());
    }
    else if (scene.input2 == SimScene::Input2::mic)
    {
        // The lag may go down to 0 here, since renderInputs() completes the block in micHistory
        // before it computes input 2.
        input2Delay.design (input2DelaySamples, 0);
    }

    // Histories of the outputs someone listens to, long enough for the oldest tap plus one block.
    std::vector<bool> used ((size_t) SimScene::numOutputs, false);
    for (const auto& p : paths)
        used[(size_t) p.output] = true;
    if (scene.loopback)
        used[0] = true;
    if (scene.input2 == SimScene::Input2::reference)
        used[(size_t) scene.input2Output] = true;
    // Designed before the rings are sized, because its output and its extra history count towards
    // them.
    jig.design (scene.impedance, sampleRate, scene.latencySamples);
    if (jig.isActive())
    {
        used[(size_t) jig.getOutput()] = true;
        longestLag = juce::jmax (longestLag, roundTrip + jig.extraHistory());
    }

    // A power of two lets the mask do the wrapping, for negative times too. A longest lag of 784
    // and blocks of 512 need 1297, so the size is 2048; at t = 0 the lag 784 reads index -784 &
    // 2047 = 1264.
    const auto historySize = (juce::int64) juce::nextPowerOfTwo (longestLag + blockSize + 1);
    historyMask = historySize - 1;
    history.assign ((size_t) SimScene::numOutputs, {});
    for (int c = 0; c < SimScene::numOutputs; ++c)
        if (used[(size_t) c])
            history[(size_t) c].assign ((size_t) historySize, 0.0f);

    micHistory.clear();
    micMask = 0;
    if (scene.input2 == SimScene::Input2::mic)
    {
        const auto micSize = (juce::int64) juce::nextPowerOfTwo (input2Delay.oldestLag() + blockSize + 1);
        micHistory.assign ((size_t) micSize, 0.0f);
        micMask = micSize - 1;
    }

    noiseGain = (float) dbToGain (scene.noiseDb);
    // Must come last: it clears the rings and filters built above and seeds the noises.
    reset();
}

bool SimCarModel::designBand (Path& path, const SimScene::Speaker& s, double rate)
{
    // A high-pass at or above Nyquist leaves nothing to hear; a low-pass there is no filter at all.
    const double nyquistLimit = 0.49 * rate;
    const bool silent = s.hpHz >= nyquistLimit;
    path.hp.design (true, silent ? 0.0 : s.hpHz, rate);
    path.lp.design (false, s.lpHz < nyquistLimit ? s.lpHz : 0.0, rate);
    path.peaks.clear();
    for (const auto& pk : s.peaks)
    {
        Biquad section;
        section.designPeak (pk.hz, pk.gainDb, pk.q, rate);
        // Sections without effect are dropped here, so the loops over peaks need no test of
        // active.
        if (section.active)
            path.peaks.push_back (section);
    }
    return !silent;
}

double SimCarModel::tailEnergy (const SimScene::Speaker& s)
{
    // At the reference rate the tail starts 20 dB below the direct sound's peak as heard through the band.
    Path reference;
    designBand (reference, s, tailReferenceRate);
    // The factor 0.1 is the 20 dB as an amplitude. The peak-to-RMS ratio lowers the tail of a
    // narrow band, whose direct peak is small for its energy.
    return juce::square (0.1 * bandPeakToRms (reference, tailReferenceRate)) *
           SimReverbTail::envelopeEnergy (s.rt60Ms, tailReferenceRate);
}

double SimCarModel::bandPeakToRms (const Path& path, double rate)
{
    // The band's impulse response, long enough for its lowest corner or resonance to have died away.
    auto hp = path.hp, lp = path.lp;
    // Copies, so that measuring leaves no signal in the path's own filters.
    auto peaks = path.peaks;
    double peak = 0.0, energy = 0.0;
    const int length = (int) std::ceil (rate);
    for (int t = 0; t < length; ++t)
    {
        float v = t == 0 ? 1.0f : 0.0f;
        if (hp.active)
            v = hp.process (v);
        if (lp.active)
            v = lp.process (v);
        for (auto& section : peaks)
            v = section.process (v);
        peak = juce::jmax (peak, (double) std::abs (v));
        energy += (double) v * (double) v;
    }
    // The root of the energy is the RMS gain for white noise. A response without energy gives 1
    // instead of a division by zero.
    return energy > 0.0 ? peak / std::sqrt (energy) : 1.0;
}

void SimCarModel::reset() noexcept
{
    now = 0;
    for (auto& h : history)
        std::fill (h.begin(), h.end(), 0.0f);
    std::fill (micHistory.begin(), micHistory.end(), 0.0f);
    for (auto& p : paths)
    {
        p.hp.z1 = p.hp.z2 = p.lp.z1 = p.lp.z2 = 0.0;
        for (auto& section : p.peaks)
            section.z1 = section.z2 = 0.0;
        if (p.tail != nullptr)
            p.tail->reset();
    }
    jig.reset();
    // Fixed seeds make runs repeatable, and two different ones keep the noises of the inputs
    // apart. Each call runs the 40000-step probe, so reset() is too costly to call per block.
    noise1.seed (20240611);
    noise2.seed (77003);
}

void SimCarModel::renderInputs (float* input1, float* input2, int numSamples) noexcept
{
    jassert (numSamples <= blockSize);
    if (jig.isActive())
    {
        renderJig (input1, input2, numSamples);
        return;
    }
    const bool secondMic = scene.input2 == SimScene::Input2::mic;

    // Runs even when input1 is null: the filters, tails and noise must advance, and a second
    // microphone needs micHistory.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = now + i;
        float car = 0.0f;
        for (auto& p : paths)
        {
            float v = p.delay.read (history[(size_t) p.output].data(), historyMask, t);
            if (p.hp.active)
                v = p.hp.process (v);
            if (p.lp.active)
                v = p.lp.process (v);
            for (auto& section : p.peaks)
                v = section.process (v);
            // The square adds a second harmonic, the cube a third. With h2 = 0.1, h3 = 0 and v =
            // 0.5 the result is 0.525.
            v += p.h2 * v * v + p.h3 * v * v * v;
            if (p.tail != nullptr)
                v += p.tail->process (v);
            // Applied after the distortion, so a speaker's level does not change its share of
            // harmonics.
            car += p.gain * v;
        }

        if (secondMic)
            micHistory[(size_t) (t & micMask)] = car;

        // Noise is drawn every sample so that switching the loopback cable does not shift the noise sequence.
        const float noise = noiseGain * noise1.next();
        // The loopback is output 0 delayed by the round trip, without car or noise.
        const float in1 = scene.loopback ? history[0][(size_t) ((t - roundTrip) & historyMask)] : car + noise;
        if (input1 != nullptr)
            input1[i] = in1;
    }

    if (input2 == nullptr)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = now + i;
        switch (scene.input2)
        {
        case SimScene::Input2::silence:
            input2[i] = 0.0f;
            break;
        case SimScene::Input2::reference:
            input2[i] =
                input2Gain * input2Delay.read (history[(size_t) scene.input2Output].data(), historyMask, t);
            break;
        case SimScene::Input2::mic:
            input2[i] =
                input2Gain * input2Delay.read (micHistory.data(), micMask, t) + noiseGain * noise2.next();
            break;
        }
    }
}

void SimCarModel::pushOutputs (const float* const* outputs, int numOutputs, int numSamples) noexcept
{
    for (int c = 0; c < (int) history.size(); ++c)
    {
        auto& ring = history[(size_t) c];
        if (ring.empty())
            continue;
        const float* source = c < numOutputs && outputs != nullptr ? outputs[c] : nullptr;
        // A silent channel writes zeros, since skipping it would replay old samples once the ring
        // comes round.
        for (int i = 0; i < numSamples; ++i)
            ring[(size_t) ((now + i) & historyMask)] = source != nullptr ? source[i] : 0.0f;
    }
    now += numSamples;
}

void SimCarModel::renderJig (float* input1, float* input2, int numSamples) noexcept
{
    const auto& ring = history[(size_t) jig.getOutput()];
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = now + i;
        float speaker = 0.0f, reference = 0.0f;
        // The jig works at the time the sound was played and may look further back, which
        // extraHistory() reserved. It runs for each sample even when both inputs are null, so its
        // state keeps pace with the clock.
        jig.process (ring.data(), historyMask, t - roundTrip, speaker, reference);
        // Both noises are drawn every sample, whichever input is read.
        const float n1 = noiseGain * noise1.next(), n2 = noiseGain * noise2.next();
        if (input1 != nullptr)
            input1[i] = speaker + n1;
        if (input2 != nullptr)
            input2[i] = reference + n2;
    }
}
