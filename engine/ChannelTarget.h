#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace ChannelTarget
{
/** The pass band of one speaker channel. A frequency of 0 means that edge has no filter. Types: 0
   Linkwitz-Riley, 1 Butterworth, 2 Bessel; slopes in dB per octave. */
struct Band
{
    float hpfHz = 0.0f;
    float lpfHz = 0.0f;
    int hpfSlope = 24;
    int lpfSlope = 24;
    int hpfType = 0;
    int lpfType = 0;
};

/** Shape of an expected curve: a tilt in dB per octave around 1 kHz and a level offset in dB. */
struct Shape
{
    float tiltDbPerOct = 0.0f;
    float offsetDb = 0.0f;
};

/** One suggested EQ correction on an ISO third-octave centre. */
struct Correction
{
    float freqHz = 0.0f;
    float gainDb = 0.0f;      // minus the deviation, rounded to 0.5 dB
    float deviationDb = 0.0f; // measured minus expected, after level alignment
};

/** How well a measured spectrum follows the expected response of its band. */
struct Score
{
    bool valid = false;
    float score = 0.0f;          // 0 ... 100
    float rmsDeviationDb = 0.0f; // RMS of the level-aligned deviation
    float lowHz = 0.0f, highHz = 0.0f;
    std::vector<Correction> corrections; // at most 5, largest deviation first
};

/** Where the band of a channel came from. */
enum BandSource
{
    crossoverBand = 0,
    measuredBand = 1,
    defaultBand = 2
};

/** What measured a spectrum. A sweep falls at its own two ends, so only the part of its band it can be
   trusted in (SweepBand) is read and scored; live pink noise has no such fall and is scored over 20 Hz - 20
   kHz. */
enum class MeasuredBy
{
    sweep,
    livePinkNoise
};

/** The part of 20 Hz - 20 kHz a measurement of this kind is read and scored in. */
float lowestScoredHz (MeasuredBy by) noexcept;
float highestScoredHz (MeasuredBy by) noexcept;
} // namespace ChannelTarget

/** Level in dB of a crossover cascade (slope / 12 sections, 1 ... 4, sharing one corner) at one frequency;
    0 dB when there is no filter (corner not positive) or the sample rate is unusable. */
double crossoverMagnitude (double freqHz, double sampleRate, float cornerHz, int slope, int type,
                           bool highPass);

/** Level in dB of one second-order high-pass or low-pass section with quality factor q. */
double biquadMagnitude (double freqHz, double sampleRate, float cornerHz, double q, bool highPass);

/** Expected response of a channel on a 240-point grid from 20 Hz to 20 kHz: the target curve (or, without
   one, 0 dB up to 2 kHz and -3 dB per octave above) through the band's crossover filters, tilted by
   tiltDbPerOct around 1 kHz and shifted by offsetDb. */
void channelTargetCurve (const std::vector<float>& targetHz, const std::vector<float>& targetDb,
                         const ChannelTarget::Band& band, float tiltDbPerOct, float offsetDb,
                         double sampleRate, std::vector<float>& outHz, std::vector<float>& outDb);

void channelTargetCurve (const std::vector<float>& targetHz, const std::vector<float>& targetDb,
                         const ChannelTarget::Band& band, ChannelTarget::Shape shape, double sampleRate,
                         std::vector<float>& outHz, std::vector<float>& outDb);

/** Power sum of the expected responses of several channels playing together; empty without bands. */
void combinedChannelTargetCurve (const std::vector<float>& targetHz, const std::vector<float>& targetDb,
                                 const std::vector<ChannelTarget::Band>& bands, float tiltDbPerOct,
                                 float offsetDb, double sampleRate, std::vector<float>& outHz,
                                 std::vector<float>& outDb);

void combinedChannelTargetCurve (const std::vector<float>& targetHz, const std::vector<float>& targetDb,
                                 const std::vector<ChannelTarget::Band>& bands, ChannelTarget::Shape shape,
                                 double sampleRate, std::vector<float>& outHz, std::vector<float>& outDb);

/** The usual pass band of a speaker channel, judged from its id ("_tw", "_mr", "_mw", "sub", "_wf"). */
ChannelTarget::Band defaultBandForChannel (const juce::String& channelId);

/** Estimates the high-pass and low-pass edges of a measured spectrum (dB on the bin grid from 0 Hz to
    sampleRate / 2): where its 1/6-octave level falls 4 dB below the typical level of its pass band and
   stays below to the end of the 20 Hz - 20 kHz range, at least 10 dB down somewhere. Resonances and dips
   inside the band are no edges. False when the spectrum is unusable or the edges found are less than an
   octave apart. */
bool detectBandFromSpectrum (const std::vector<float>& spectrumDb, double sampleRate,
                             ChannelTarget::Band& out);

/** The band a speaker unit plays and where it came from: its crossover filters when it has some (crossover
    not null), else the band read from its measured spectrum (when one is given and the band can be read),
    else the usual band of its id. */
std::pair<ChannelTarget::Band, int> bandUnitPlays (const juce::String& channelId,
                                                   const ChannelTarget::Band* crossover,
                                                   const std::vector<float>* spectrumDb, double sampleRate);

/** The band to score and correct a unit in. A band read from the measurement (source measuredBand) can only
    be read as well as the curve around each edge lets it: where the curve is rough (a room's reflections, a
    reverberant tail) each edge is moved inside by twice what the roughness leaves it uncertain by, at most
    half an octave, so that the unit's own fall is neither scored nor corrected. Other bands are returned as
    they are. */
ChannelTarget::Band bandToScore (const ChannelTarget::Band& band, int source,
                                 const std::vector<float>& spectrumDb, double sampleRate,
                                 ChannelTarget::MeasuredBy by = ChannelTarget::MeasuredBy::sweep);

/** True when a score was refused because the part of its band it could be scored in is narrower than an
    octave (its lowHz and highHz then tell that part). */
bool tooNarrowToScore (const ChannelTarget::Score& score);

/** What follows "재생 대역(...)" when the part of a unit's band that can be scored is narrower than an
    octave: that the band is, or, when bandToScore moved its edges inside, that the curve around them is too
    rough to tell where the band ends. */
juce::String narrowBandReason (const ChannelTarget::Band& band, const ChannelTarget::Band& scored);

/** The same, told from the refused score itself: where the band is wide enough but the part of it a sweep can
    be trusted in is not, it says so with that part's edges. */
juce::String narrowBandReason (const ChannelTarget::Band& band, const ChannelTarget::Band& scored,
                               const ChannelTarget::Score& score);

/** The part of lowHz ... highHz that lies inside the band (between its edges); false when there is none. */
bool partInsideBand (const ChannelTarget::Band& band, float lowHz, float highHz, float& partLowHz,
                     float& partHighHz);

/** Scores a measured spectrum against the target curve inside the band, a third of an octave inside its
    edges and never outside the part of 20 Hz - 20 kHz the measurement can be scored in (for a sweep, the part
    of its band it can be trusted in: SweepBand), with up to five suggested corrections. The part scored must
    span an octave; a narrower one gives no score (tooNarrowToScore), its lowHz and highHz telling that part.
*/
ChannelTarget::Score scoreChannelResponse (const std::vector<float>& spectrumDb, double sampleRate,
                                           const std::vector<float>& targetHz,
                                           const std::vector<float>& targetDb,
                                           const ChannelTarget::Band& band,
                                           ChannelTarget::MeasuredBy by = ChannelTarget::MeasuredBy::sweep);
