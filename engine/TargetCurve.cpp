/*
 * Computes target levels in dB over frequency. targetPresetDb adds the tilt to the untilted shape
 * from presetBase, customCurveDb interpolates the gains of a band editor, and evaluateTargetCurve
 * picks between them for a whole list of frequencies. makeTargetFunction wraps such a finished
 * curve as a function and falls back to inCarTargetDb when the curve cannot be used.
 */
#include "engine/TargetCurve.h"

#include "engine/BandLevels.h"

#include <cmath>

namespace
{
// A bass shelf that reaches its full height at the knee and falls linearly to 0 dB at the end frequency.
// Below the knee it starts again from 0 dB and rises by slope x log10(knee / f) towards 20 Hz.
float bassShelf (float f, float knee, float height, float belowSlope, float end)
{
    if (f < knee)
        return belowSlope * std::log10 (knee / f);
    // With a knee of 60 Hz, an end of 200 Hz and a height of 2 dB, 130 Hz is halfway and gives 1
    // dB. The end must lie above the knee.
    if (f < end)
        return height * (1.0f - (f - knee) / (end - knee));
    return 0.0f;
}

// The shape without tilt. Ids 3 and 4 have no case because targetPresetDb builds them itself.
// Within a case the limits rise, so each test relies on the ones before it having failed.
float presetBase (int id, float f)
{
    switch (id)
    {
    case 1:
        if (f < 200.0f)
            return bassShelf (f, 60.0f, 2.0f, 3.0f, 200.0f);
        if (f < 2000.0f)
            return 0.0f;
        if (f < 10000.0f)
            return -3.0f * (f - 2000.0f) / 8000.0f;
        // Continues from the -3 dB reached at 10 kHz and arrives at -9 dB at 20 kHz. The offsets
        // in such lines join the pieces, so a changed slope needs a changed offset in the next
        // piece.
        return -3.0f - 6.0f * (f - 10000.0f) / 10000.0f;
    case 2:
        if (f < 300.0f)
            return bassShelf (f, 100.0f, 2.5f, 2.5f, 300.0f);
        if (f < 2000.0f)
            return 0.0f;
        if (f < 12000.0f)
            return -4.0f * (f - 2000.0f) / 10000.0f;
        return -4.0f - 8.0f * (f - 12000.0f) / 8000.0f;
    case 5:
        if (f < 100.0f)
            return 3.0f;
        if (f < 1000.0f)
            return 3.0f * (1.0f - (f - 100.0f) / 900.0f);
        if (f < 3000.0f)
            return 0.0f;
        return -10.0f * (f - 3000.0f) / 17000.0f;
    case 6:
        if (f < 1000.0f)
            return 0.0f;
        if (f < 3000.0f)
            return 7.0f * (f - 1000.0f) / 2000.0f;
        if (f < 8000.0f)
            return 7.0f - 7.0f * (f - 3000.0f) / 5000.0f;
        return -3.0f * std::log2 (f / 8000.0f);
    case 7:
        return f > 2000.0f ? -3.0f * std::log2 (f / 2000.0f) : 0.0f;
    case 8:
        if (f < 250.0f)
            return bassShelf (f, 80.0f, 2.0f, 2.0f, 250.0f);
        if (f < 2000.0f)
            return 0.0f;
        return -2.0f * std::log2 (f / 2000.0f);
    case 9:
        return f > 500.0f ? -std::log2 (f / 500.0f) : 0.0f;
    case 10:
        if (f < 800.0f)
            return bassShelf (f, 150.0f, 5.0f, 5.0f, 800.0f);
        if (f < 3000.0f)
            return -2.0f * (f - 800.0f) / 2200.0f;
        // Climbs from -2 dB at 3 kHz to 3 dB at 8 kHz, where the last piece takes over with 2 dB
        // per octave.
        if (f < 8000.0f)
            return 5.0f * (f - 3000.0f) / 5000.0f - 2.0f;
        return 2.0f * std::log2 (f / 8000.0f) + 3.0f;
    default:
        return 0.0f;
    }
}
} // namespace

float inCarTargetDb (float hz)
{
    if (!(hz > 0.0f))
        return 0.0f;
    // Raising the frequency to at least 2 kHz makes the logarithm 0 below it. 8 kHz is two octaves
    // above and gives -6 dB.
    return -3.0f * std::log2 (std::max (hz, 2000.0f) / 2000.0f);
}

const std::vector<float>& targetCurveGrid()
{
    // Built once on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<float> grid = []
    {
        std::vector<float> g (301);
        for (int i = 0; i <= 300; ++i)
            g[(size_t) i] = 20.0f * std::pow (1000.0f, (float) i / 300.0f);
        return g;
    }();
    return grid;
}

float targetPresetDb (int presetId, float hz, float tiltDbPerOct)
{
    if (presetId < 1 || presetId > 10)
        return 0.0f;
    auto tilt = tiltDbPerOct * std::log2 (hz / 1000.0f);
    // Preset 1 with 3 dB per octave more below 200 Hz: at 50 Hz, two octaves down, that adds 6 dB.
    if (presetId == 4)
        return presetBase (1, hz) + tilt + (hz < 200.0f ? 3.0f * std::log2 (200.0f / hz) : 0.0f);
    if (presetId == 3)
        return tilt;
    return presetBase (presetId, hz) + tilt;
}

float customCurveDb (const std::vector<float>& bandHz, const std::vector<float>& gains, float hz)
{
    auto n = std::min (bandHz.size(), gains.size());
    if (n == 0)
        return 0.0f;
    if (hz <= bandHz[0])
        return gains[0];
    if (hz >= bandHz[n - 1])
        return gains[n - 1];
    // Finds the first band at or above the frequency. The bound n - 1 keeps the index inside both
    // lists.
    size_t j = 1;
    while (j < n - 1 && hz > bandHz[j])
        ++j;
    auto a = std::log (bandHz[j - 1]), b = std::log (bandHz[j]);
    // Bands at 100 and 400 Hz with 0 and 6 dB give 3 dB at 200 Hz, the middle in ln f. Two bands
    // at the same frequency would divide by zero, so the lower one's gain is used.
    auto u = (b - a) > 1e-6f ? (std::log (hz) - a) / (b - a) : 0.0f;
    return gains[j - 1] + u * (gains[j] - gains[j - 1]);
}

bool evaluateTargetCurve (int presetId, float tilt, const std::vector<float>& bandHz,
                          const std::vector<float>& bandGainsDb, const std::vector<float>& freqs,
                          std::vector<float>& out)
{
    if (presetId < 1 || presetId > 11)
        return false;
    out.resize (freqs.size());
    for (size_t i = 0; i < freqs.size(); ++i)
    {
        auto f = freqs[i];
        // customCurveDb knows no tilt, so it is added here; targetPresetDb already includes it.
        out[i] = presetId == 11 ? customCurveDb (bandHz, bandGainsDb, f) + tilt * std::log2 (f / 1000.0f)
                                : targetPresetDb (presetId, f, tilt);
    }
    return true;
}

std::function<float (float)> makeTargetFunction (const std::vector<float>& freqs,
                                                 const std::vector<float>& dB)
{
    // The lambda holds copies of both lists, so the function may outlive the caller's vectors.
    if (!dB.empty() && dB.size() == freqs.size())
        return [freqs, dB] (float hz) { return interpolateLinear (freqs, dB, hz); };
    return inCarTargetDb;
}
