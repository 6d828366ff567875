#pragma once

/** One second-order IIR section in direct form I, single precision.

    The coefficients are already divided by a0. A pass-through section has b0 = 1 and every other
    member 0. The design helpers turn a section whose frequency lies at or above half the sample
    rate (or is not positive) into a pass-through: such a design would be unstable.
*/
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    /** True for the exact pass-through coefficients that processing may skip. */
    bool isPassThrough() const noexcept { return b0 == 1.0f && b1 == 0.0f; }

    void setPassThrough() noexcept;
    void resetState() noexcept;

    /** Copies only the coefficients of another section; the state stays. */
    void copyCoefficientsFrom (const Biquad& other) noexcept;

    /** Peaking section (RBJ) with the given gain in dB and quality factor; coefficients only. */
    void designPeaking (float freqHz, float gainDb, float q, double sampleRate) noexcept;

    /** Second-order high-pass / low-pass sections with quality factor q; coefficients only. */
    void designHighPass (float freqHz, float q, double sampleRate) noexcept;
    void designLowPass (float freqHz, float q, double sampleRate) noexcept;

    /** Runs the section over a block in place. */
    void process (float* samples, int n) noexcept;

    /** Runs a chain of sections over a block in place. The result is bit-identical to running each
        section over the whole block in turn, but neighbouring sections work on the samples together,
        which lets the processor overlap their otherwise serial arithmetic. */
    static void processCascade (Biquad* const* sections, int count, float* samples, int n) noexcept;

    /** True when a section at freqHz can be designed at this sample rate (0 < f < rate / 2). */
    static bool isDesignable (float freqHz, double sampleRate) noexcept;
};

/** Crossover filter types. Any value other than the first two is treated as Bessel. */
enum CrossoverType
{
    crossoverLinkwitzRiley = 0,
    crossoverButterworth = 1,
    crossoverBessel = 2
};

/** Quality factor of section `index` of a `count`-section high-pass or low-pass cascade.

    Linkwitz-Riley: every section has Q 0.7071, whatever the count: one for 12 dB/oct (-3 dB at the
    corner), two for 24 dB/oct (-6.02 dB) and four for 48 dB/oct (-12.04 dB).
    Butterworth: 1 / (2 cos((2i + 1) pi / (4 count))). Other types: Bessel tables.
*/
float crossoverSectionQ (int type, int index, int count);

/** Number of second-order sections for a slope in dB/oct (slope / 12, limited to 1..4). */
int crossoverSectionCount (int slopeDbPerOct);
