#pragma once

#include "engine/SpectrumAverager.h"

#include <array>
#include <vector>

/** The real-time analyser's work on one microphone spectrum: microphone correction, total level, octave
    bands with their noise-criterion (NC) rating, calibration offset, fractional-octave smoothing and the
    running average of the shown spectra.
*/
class RtaAnalysis
{
public:
    static constexpr int numOctaveBands = 8;
    using OctaveLevels = std::array<float, numOctaveBands>;

    /** Centres of the eight octave bands, 63 Hz ... 8 kHz. */
    static const OctaveLevels& octaveCentres();

    /** One published NC curve: its rating and its levels (dB SPL) at the octave centres. */
    struct NcCurve
    {
        int rating;
        OctaveLevels levels;
    };
    static constexpr int numNcCurves = 11;
    /** NC-15 ... NC-65 in steps of 5, ascending. */
    static const std::array<NcCurve, numNcCurves>& ncCurves();

    /** The lowest NC rating whose curve lies at or above every band, or 0 when even NC-65 is exceeded. */
    static int ncRating (const OctaveLevels& bandsDbSpl);

    /** Summed power (dB) of the bins of each octave band (edges centre / sqrt 2 and centre * sqrt 2);
        -120 dB for a band without at least two bins, and for every band of a spectrum shorter than 4 values
        or with a sample rate that is not positive. */
    static OctaveLevels computeOctaveBands (const std::vector<float>& spectrumDb, double sampleRate);

    /** Power sum of all bins in dB (10 log10 (sum + 1e-20)). */
    static float totalLevelDb (const std::vector<float>& spectrumDb);

    /** Settings, written by the screen between ticks. */
    float smoothingOctaves = 1.0f / 12.0f;
    float calOffsetDb = 0.0f;

    /** Results of the last process(). */
    float inputLevelDb = -120.0f;
    OctaveLevels bandsDb{};

    /** One tick: takes the raw microphone spectrum and turns it in place into the shown one (corrected,
        smoothed, calibrated), filling inputLevelDb and bandsDb on the way. */
    void process (std::vector<float>& spectrumDb, double sampleRate);

    /** The offset counts only when it is larger than a thousandth of a dB. */
    bool hasOffset() const noexcept;

    SpectrumAverager averager;
};
