#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <vector>

/** A straight line fitted to part of an energy decay curve, expressed as the time for a 60 dB decay. */
struct DecayFit
{
    float timeMs = 0.0f;
    bool valid = false;
    float r2 = 0.0f;
};

/** Early-to-late energy ratios and the centre time of an impulse response. */
struct ClarityMetrics
{
    float c50Db = 0.0f;
    float c80Db = 0.0f;
    float d50Pct = 0.0f;
    float tsMs = 0.0f;
};

/** Reverberation times of one octave band. */
struct OctaveBandDecay
{
    float centreHz = 0.0f;
    float t20Ms = 0.0f;
    float t30Ms = 0.0f;
    bool t20Valid = false;
    bool t30Valid = false;
    float levelDb = 0.0f; // the band's energy in dB
    float rangeDb = 0.0f; // its loudest 10 ms against the mean power of its last tenth, in dB
    bool heard = true;    // false: the band holds none of the sound (its figures are not valid)
    // Heard, but no T20: the band's own decay stands too little above its noise, or outlasts the window.
    bool decayInNoise = false;
    bool decayOutlastsWindow = false;
    float decayRangeDb = 0.0f; // how far the band's own decay starts above its noise
    float t20ReadMs = 0.0f;    // the band's T20 as fitted, given or not (0: no fit)
    float t20MarginDb = 0.0f;  // how far its decay stands above its noise where the T20 fit ends
    // The expanded uncertainty its noise leaves in its T20, as a share of it (how far the T20 moves when
    // either end of the fit's range moves within the noise's reach, and how far the noise tilts the fit);
    // heard, read, and no T20 because of it: decayUnsteady.
    float t20Spread = 0.0f;
    // The effective degrees of freedom of t20Spread: the independent samples of the noise it was counted from
    // (MeasuredNoise::degreesOfFreedom). Few, and the spread is itself uncertain.
    float t20SpreadDegrees = std::numeric_limits<float>::infinity();
    bool decayUnsteady = false;
    // Heard, read and steady, but no T20 yet: the one reading since the start is more uncertain than a
    // reading with no others to average with may be (see RoomFigureGate::loneReadingShare).
    bool decaySettling = false;
    // Heard and read, but no T20 yet: the mean of its ranges since the start meets t20RangeDb, but not by
    // their uncertainty (see RoomFigureGate::rangeCoverage).
    bool decayRangeSettling = false;
};

/** Speech transmission index estimated from an impulse response, with its rating word. */
struct StiResult
{
    float sti = 0.0f;
    juce::String rating{"N/A"};
};

/** Energy decay curve (Schroeder backward integration) in dB, one value per sample, 0 dB at index 0.
    A silent or non-finite response gives all zeros. The sample rate is not needed. */
std::vector<float> schroederDecay (const float* ir, int count, double sampleRate = 0.0);

/** Fits a line to the decay curve between the first sample at or below startDb and the first one after it
    at or below endDb, looking only at the first maxSamples values. */
DecayFit fitDecayTime (const std::vector<float>& decayDb, double sampleRate, float startDb, float endDb,
                       int maxSamples);

/** The part of a decay that a measurement lost in its noise: an exponential that goes on from the end of the
    measured response, with `powerAtEnd` (square of a sample) there and falling by `decayDbPerSample`. */
struct DecayBeyondEnd
{
    double powerAtEnd = 0.0;
    double decayDbPerSample = 0.0; // negative; zero or positive: nothing goes on
    double noisePower = 0.0;       // mean square of the measurement's noise in every sample, not the room's
};

/** C50, C80, D50 and the centre time of a response that starts at the direct sound, with the energy that
    goes on after its last sample (when the response was cut where it met its noise). All zero when they
    cannot be computed. */
ClarityMetrics clarityMetrics (const float* ir, int count, double sampleRate,
                               const DecayBeyondEnd& beyond = {});

/** T20 and T30 in the octave bands 63 Hz to 8 kHz that lie below 0.45 times the sample rate, of the decay
    from sample `from` on. The band filters run from the first sample: what comes before `from` (the time
    before a peak) reaches the bands as it is, so a response that starts at its peak does not ring through
    every band as if it had been cut there. */
std::vector<OctaveBandDecay> octaveBandDecayTimes (const float* ir, int count, double sampleRate,
                                                   int maxSamples, int from = 0);

/** The centres octaveBandDecayTimes analyses at a sample rate: 63 Hz to 8 kHz, up to 0.45 times the rate;
    none at an unusable rate. */
std::vector<double> octaveBandCentres (double sampleRate);

/** One band of octaveBandDecayTimes from the band's own filtered response (octaveBandFiltered, at least
    `count` samples long): T20 and T30 of its decay from sample `from` to `count`, its level and its range. */
OctaveBandDecay octaveBandDecay (const float* filtered, int count, double sampleRate, int maxSamples,
                                 int from, double centreHz);

/** How far the loudest 10 ms of a band's filtered response stand above the mean power of its last tenth, in
    dB (the range octaveBandDecay gives). */
float bandRangeDb (const float* filtered, int count, double sampleRate);

/** The first `count` samples of a response through the filter of one octave band into `filtered` (resized to
    count): two band-pass sections at centreHz (Q 1.4142, 0 dB at the centre) in series, from the first
    sample. */
void octaveBandFiltered (const float* ir, int count, double sampleRate, double centreHz,
                         std::vector<float>& filtered);

/** STI estimated through the modulation transfer function of the squared, band-limited response. */
StiResult stiApproximation (const float* ir, int count, double sampleRate);

/** The same estimate from the octave bands whose centre is among heardCentres alone: a band that holds none
    of the sound modulates as the measurement's noise does, not as the room. "N/A" when none is left. */
StiResult stiApproximation (const float* ir, int count, double sampleRate,
                            const std::vector<double>& heardCentres);

/** Rating word of an STI value: "Excellent" from 0.75, "Good" from 0.6, "Fair" from 0.45, "Poor" from 0.3,
 * else "Bad". */
juce::String stiRating (float sti);

/** Magnitude of the single-frequency DFT of the first count samples (Goertzel recursion). */
double goertzelMagnitude (const std::vector<double>& samples, int count, double freqHz, double sampleRate);
