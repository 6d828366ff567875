/*
 * Designs the A or C curve as a cascade of biquads and evaluates that cascade's response. Each
 * design starts from an emptied cascade, appends normalised sections, then reads the stored
 * coefficients back at 1 kHz and scales the first section to unit gain. The dB readout uses the
 * same evaluation, so it reflects the coefficients after rounding to float.
 */
#include "engine/WeightingFilter.h"

#include <cmath>
#include <complex>

namespace
{
// pi times the IEC 61672-1 pole frequencies 20.598997, 107.65265, 737.86223 and 12194.217 Hz.
constexpr double piF1 = 64.71365764651819;
constexpr double piF2 = 338.2007743794732;
constexpr double piF3 = 2318.062561129382;
constexpr double piF4 = 38309.26254347977;

// Callers pass the angle as -2 pi f / rate, which makes z1 the one-sample delay e^(-jw). With no
// sections the product stays 1, or 0 dB.
std::complex<double> cascadeResponse (const WeightingFilter& filter, double angle)
{
    const std::complex<double> z1 (std::cos (angle), std::sin (angle));
    const auto z2 = z1 * z1;
    std::complex<double> product (1.0, 0.0);
    for (int i = 0; i < filter.sectionCount; ++i)
    {
        const auto& s = filter.sections[(size_t) i];
        const auto num = (double) s.b0 + (double) s.b1 * z1 + (double) s.b2 * z2;
        const auto den = 1.0 + (double) s.a1 * z1 + (double) s.a2 * z2;
        product *= num / den;
    }
    return product;
}
} // namespace

void WeightingFilter::resetState() noexcept
{
    for (auto& s : sections)
        s.resetState();
}

void WeightingFilter::addSection (double b0, double b1, double b2, double a0, double a1, double a2)
{
    if (sectionCount >= maxSections || std::abs (a0) < 1e-30)
        return;

    auto& s = sections[(size_t) sectionCount++];
    s.b0 = (float) (b0 / a0);
    s.b1 = (float) (b1 / a0);
    s.b2 = (float) (b2 / a0);
    s.a1 = (float) (a1 / a0);
    s.a2 = (float) (a2 / a0);
}

void WeightingFilter::design (int newType, double sampleRate)
{
    type = newType;
    resetState();
    sectionCount = 0;
    // The negated comparison also catches a NaN rate, which "sampleRate <= 0" would let through.
    if (newType == flat || !(sampleRate > 0.0))
        return;

    const double k = 2.0 * sampleRate;
    const double w1 = k * std::tan (piF1 / sampleRate);
    const double w2 = k * std::tan (piF2 / sampleRate);
    const double w3 = k * std::tan (piF3 / sampleRate);
    const double w4 = k * std::tan (piF4 / sampleRate);
    const double kk = k * k;

    // s^2 / (s + w1)^2
    addSection (kk, -2.0 * kk, kk, (k + w1) * (k + w1), 2.0 * (k + w1) * (w1 - k), (w1 - k) * (w1 - k));

    if (newType == aWeighting)
    {
        // s^2 / (s + w4)^2, then 1 / ((s + w2)(s + w3))
        addSection (kk, -2.0 * kk, kk, (k + w4) * (k + w4), 2.0 * (k + w4) * (w4 - k), (w4 - k) * (w4 - k));
        addSection (1.0, 2.0, 1.0, (k + w3) * (k + w2), (w3 - k) * (k + w2) + (k + w3) * (w2 - k),
                    (w3 - k) * (w2 - k));
    }
    else if (newType == cWeighting)
    {
        // 1 / (s + w4)^2
        addSection (1.0, 2.0, 1.0, (k + w4) * (k + w4), 2.0 * (w4 - k) * (k + w4), (w4 - k) * (w4 - k));
    }

    // Exactly 0 dB at 1 kHz.
    const double gainAt1k = std::abs (cascadeResponse (*this, -6283.185307179586 / sampleRate));
    // Responses multiply along the cascade, so scaling one section's numerator scales the whole
    // curve and leaves the poles alone. The test avoids dividing by a vanishing gain.
    if (gainAt1k > 1e-12)
    {
        auto& first = sections[0];
        first.b0 = (float) ((double) first.b0 / gainAt1k);
        first.b1 = (float) ((double) first.b1 / gainAt1k);
        first.b2 = (float) ((double) first.b2 / gainAt1k);
    }
}

double WeightingFilter::magnitudeDb (double freqHz, double sampleRate) const
{
    if (!(sampleRate > 0.0))
        return 0.0;
    const auto h = cascadeResponse (*this, -2.0 * 3.141592653589793 * freqHz / sampleRate);
    // The tiny offset keeps the logarithm finite at a null: at 0 Hz the numerators cancel and the
    // result is -6000 dB, not minus infinity.
    return 20.0 * std::log10 (std::abs (h) + 1e-300);
}
