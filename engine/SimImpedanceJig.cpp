#include "engine/SimImpedanceJig.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
using Complex = std::complex<double>;

/** A polynomial c3 s^3 + c2 s^2 + c1 s + c0 with positive coefficients (c3 may be 0) as
    gain (s + fastRoot) (s^2 + q1 s + q0), or gain (s^2 + q1 s + q0) when it is quadratic: the fast real root
    apart from the slow quadratic. */
struct Split
{
    double gain = 1.0, fastRoot = 0.0, q1 = 0.0, q0 = 0.0;
};

Split split (double c3, double c2, double c1, double c0)
{
    Split s;
    if (!(c3 > 0.0))
    {
        s.gain = c2;
        s.q1 = c1 / c2;
        s.q0 = c0 / c2;
        return s;
    }

    // All roots lie in the left half-plane and sum to -c2 / c3, so the leftmost real root lies in
    // [-c2 / c3, 0), where the polynomial rises through zero. Newton's steps from the left end converge to
    // it; bisection keeps them inside the bracket.
    auto p = [&] (double x) { return ((c3 * x + c2) * x + c1) * x + c0; };
    auto dp = [&] (double x) { return (3.0 * c3 * x + 2.0 * c2) * x + c1; };
    double lo = -c2 / c3, hi = 0.0, x = lo;
    for (int i = 0; i < 200; ++i)
    {
        const double value = p (x);
        if (value < 0.0)
            lo = x;
        else
            hi = x;
        const double slope = dp (x);
        double next = slope > 0.0 ? x - value / slope : 0.5 * (lo + hi);
        if (!(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        if (std::abs (next - x) <= 1e-15 * std::abs (x))
            break;
        x = next;
    }
    s.gain = c3;
    s.fastRoot = -x;
    s.q1 = c2 / c3 - s.fastRoot;
    s.q0 = c0 / (c3 * s.fastRoot);
    return s;
}

constexpr int gridSize = 1 << 14; // frequency points over the full circle for the FIR design
constexpr double topHz = 20000.0; // the band the jig must follow
constexpr int maxFirDelay = 1024;

/** From 1 at x = 0 to 0 at x = 1 with its first two derivatives 0 at both ends. */
double smoothFall (double x)
{
    return 1.0 - x * x * x * (10.0 - 15.0 * x + 6.0 * x * x);
}
} // namespace

std::complex<double> SimImpedanceJig::Biquad::responseAt (double omega) const
{
    const Complex q = std::polar (1.0, -omega);
    return (b0 + q * (b1 + q * b2)) / (1.0 + q * (a1 + q * a2));
}

SimImpedanceJig::Biquad SimImpedanceJig::bilinear (const double (&numerator)[2],
                                                   const double (&denominator)[2], double sampleRate)
{
    // s^2 + p1 s + p0 with s = K (1 - q) / (1 + q), q = z^-1, times (1 + q)^2.
    const double K = 2.0 * sampleRate, K2 = K * K;
    auto map = [K, K2] (const double (&p)[2]) {
        return std::array<double, 3>{K2 + p[0] * K + p[1], 2.0 * (p[1] - K2), K2 - p[0] * K + p[1]};
    };
    const auto b = map (numerator), a = map (denominator);
    Biquad f;
    f.b0 = b[0] / a[0];
    f.b1 = b[1] / a[0];
    f.b2 = b[2] / a[0];
    f.a1 = a[1] / a[0];
    f.a2 = a[2] / a[0];
    return f;
}

std::vector<double> SimImpedanceJig::designFir (std::vector<Complex> target, int delay, double topOmega)
{
    // target holds the wanted response at w_k = 2 pi k / gridSize for k = 0 ... gridSize / 2. Above the band
    // it turns smoothly real and level at half the sample rate, so that the taps fall off fast on both sides
    // of the delay; then it is delayed and transformed back over the full (conjugate-symmetric) grid.
    const int half = gridSize / 2;
    const double atNyquist = std::abs (target[(size_t) half]);
    for (int i = 0; i <= half; ++i)
    {
        const double omega = 2.0 * pi * i / gridSize;
        auto& t = target[(size_t) i];
        if (omega > topOmega)
        {
            const double keep = smoothFall ((omega - topOmega) / (pi - topOmega));
            t = std::polar (std::abs (t) * keep + atNyquist * (1.0 - keep), std::arg (t) * keep);
        }
        t *= std::polar (1.0, -omega * delay);
    }

    // 2 delay + 1 taps; the outer quarters on either side fade out (a Tukey window), the middle half is kept
    // whole, as the inductance's decay after the delay must be.
    const int length = 2 * delay + 1;
    std::vector<double> fir ((size_t) length);
    for (int n = 0; n < length; ++n)
    {
        const Complex step = std::polar (1.0, 2.0 * pi * n / gridSize);
        Complex rotation = step;
        double sum = target[0].real() + (n % 2 == 0 ? 1.0 : -1.0) * target[(size_t) half].real();
        for (int k = 1; k < half; ++k)
        {
            sum += 2.0 * (target[(size_t) k] * rotation).real();
            rotation *= step;
        }
        const double u = std::abs ((double) (n - delay)) / (double) (delay + 1);
        const double window = u <= 0.5 ? 1.0 : 0.5 * (1.0 + std::cos (2.0 * pi * (u - 0.5)));
        fir[(size_t) n] = window * sum / gridSize;
    }
    return fir;
}

void SimImpedanceJig::design (const SimScene::Impedance& model, double sampleRate, int latencySamples)
{
    active = model.enabled;
    output = model.output;
    rate = sampleRate;
    firSpeaker.assign (1, 0.0);
    firReference.assign (1, 0.0);
    firDelay = lead = 0;
    reset();
    if (!active)
        return;

    // Z(s) = Re + s Le + Res (s k) / D(s), D(s) = s^2 + k s + ws^2, k = ws / Qms. Over the common
    // denominator N = (Z + R) D: reference share R D / N, speaker share Z D / N.
    const double ws = juce::MathConstants<double>::twoPi * model.fsHz;
    const double k = ws / model.qms;
    const double res = model.reOhm * model.qms / model.qes;
    const double le = model.leMh / 1000.0, re = model.reOhm, r = model.rRefOhm;
    const auto n = split (le, (re + r) + le * k, (re + r) * k + le * ws * ws + res * k, (re + r) * ws * ws);
    const auto zd = split (le, re + le * k, re * k + le * ws * ws + res * k, re * ws * ws);

    // The slow parts: monic biquads over the slow poles, each tending to 1 far above the resonance.
    slowReference = bilinear ({k, ws * ws}, {n.q1, n.q0}, rate);
    slowSpeaker = bilinear ({zd.q1, zd.q0}, {n.q1, n.q0}, rate);

    // The FIR's transition band lies between just above the band and half the sample rate; the kept half of
    // its length also covers the fast pole's decay (12 time constants).
    const double topOmega = 2.0 * pi * juce::jmin (1.01 * topHz, 0.46 * rate) / rate;
    int delay = (int) std::ceil (10.0 * pi / (pi - topOmega));
    if (le > 0.0)
        delay = juce::jmax (delay, (int) std::ceil (24.0 * rate / n.fastRoot));
    firDelay = juce::jlimit (8, maxFirDelay, delay);
    lead = juce::jlimit (0, firDelay, latencySamples);

    // The FIR is what the biquad leaves of the analog share.
    const int half = gridSize / 2;
    std::vector<Complex> targetSpeaker ((size_t) half + 1), targetReference ((size_t) half + 1);
    for (int i = 0; i <= half; ++i)
    {
        const double omega = 2.0 * pi * i / gridSize;
        const Complex z = model.impedanceAt (omega * rate / (2.0 * pi));
        targetSpeaker[(size_t) i] = z / (z + r) / slowSpeaker.responseAt (omega);
        targetReference[(size_t) i] = r / (z + r) / slowReference.responseAt (omega);
    }
    firSpeaker = designFir (std::move (targetSpeaker), firDelay, topOmega);
    firReference = designFir (std::move (targetReference), firDelay, topOmega);
}

void SimImpedanceJig::reset() noexcept
{
    slowSpeaker.z1 = slowSpeaker.z2 = 0.0;
    slowReference.z1 = slowReference.z2 = 0.0;
}

void SimImpedanceJig::process (const float* history, juce::int64 mask, juce::int64 tap, float& speaker,
                               float& reference) noexcept
{
    double s = 0.0, r = 0.0;
    const auto newest = tap + lead;
    const auto length = (juce::int64) firSpeaker.size();
    for (juce::int64 j = 0; j < length; ++j)
    {
        const double x = history[(newest - j) & mask];
        s += firSpeaker[(size_t) j] * x;
        r += firReference[(size_t) j] * x;
    }
    speaker = (float) slowSpeaker.process (s);
    reference = (float) slowReference.process (r);
}

std::complex<double> SimImpedanceJig::firResponse (const std::vector<double>& fir, double omega) const
{
    Complex sum = 0.0;
    for (size_t j = 0; j < fir.size(); ++j)
        sum += fir[j] * std::polar (1.0, -omega * ((double) j - firDelay));
    return sum;
}

std::complex<double> SimImpedanceJig::speakerResponse (double frequencyHz) const
{
    const double omega = 2.0 * pi * frequencyHz / rate;
    return slowSpeaker.responseAt (omega) * firResponse (firSpeaker, omega);
}

std::complex<double> SimImpedanceJig::referenceResponse (double frequencyHz) const
{
    const double omega = 2.0 * pi * frequencyHz / rate;
    return slowReference.responseAt (omega) * firResponse (firReference, omega);
}
