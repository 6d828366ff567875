#pragma once

#include "engine/ChannelTarget.h"
#include "engine/SharedCurve.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

/** The channel-target check of a selection of speaker channels: which measured spectrum is scored (a live
    pink-noise capture, one sweep, or the power sum of several sweeps at their absolute levels), against which
    band and expected response, with which signal-to-noise gate, and the per-unit average of every channel.
*/
namespace ChannelTarget
{
/** One channel measured by the time-alignment sweep. magDb is referred to the channel's 1 kHz level;
    levelDb is that level when levelKnown (needed to add channels together). */
struct Measured
{
    juce::String id;
    juce::String name;
    juce::uint32 colour = 0;
    SharedCurve magDb; // shared with the time-alignment result
    double sampleRate = 48000.0;
    float snrDb = 0.0f; // 0 or less: no value
    float levelDb = 0.0f;
    bool levelKnown = false;
};

/** A live pink-noise measurement of one selection: the averaged cabin noise, then the averaged signal. */
struct LiveCapture
{
    static constexpr int liveFrames = 30;
    static constexpr int noiseFramesNeeded = 20;

    std::vector<float> signalDb, noiseDb;
    double sampleRate = 48000.0;
    int signalFrames = 0;
    int noiseFrames = 0;
    bool bandFrozen = false;
    Band frozenBand;
    Band frozenScoredBand; // the part of frozenBand scored, fixed with it

    bool isLive() const noexcept { return signalFrames >= liveFrames; }

    /** Exponential average (0.9 old, 0.1 new, on dB values); a spectrum of another size starts it over. */
    static void average (std::vector<float>& averaged, int& frames, const std::vector<float>& spectrum);
};

/** A channel shown on the screen. */
struct Entry
{
    juce::String id;
    juce::String name;
    juce::uint32 colour = 0;
    int outputIndex = -1;
};

enum class DataSource
{
    none,
    live,
    sweepSum,
    sweep
};

struct Evaluation
{
    DataSource source = DataSource::none;
    Score score;
    bool lowSnr = false;
    float levelDbfs = -120.0f;
    float snrDb = 0.0f;
    Band band;
    int bandSource = defaultBand;
    Band scoredBand; // the band the score keeps inside (bandToScore)
    double sampleRate = 48000.0;
    std::vector<float> spectrumDb;             // the scored response
    std::vector<float> chartDb;                // measured curve, shifted onto the expected one
    std::vector<float> expectedHz, expectedDb; // tilt and level included
    float unitScoreSum = 0.0f;                 // of the unit scores, unrounded
    int unitCount = 0;
    int liveUnitCount = 0; // of unitCount, the units scored from a live capture
};

/** What the evaluation reads; captures are written only to freeze a band read from a live spectrum. */
struct EvaluationInput
{
    const std::vector<Entry>* entries = nullptr;
    const std::set<juce::String>* selected = nullptr;
    const std::vector<Measured>* measurements = nullptr;
    std::map<juce::String, LiveCapture>* captures = nullptr;
    Shape shape;
    const std::vector<float>* targetHz = nullptr;
    const std::vector<float>* targetDb = nullptr;
    std::function<bool (const juce::String&, Band&)> bandProvider;
};

constexpr float snrGateDb = 12.0f;
constexpr float snrHintDb = 20.0f;

/** The selection's key: its ids in set order joined by "+". */
juce::String selectionKey (const std::set<juce::String>& selected);

/** A channel's band and where it came from: the crossover, a measured spectrum, or the default. */
std::pair<Band, int> bandForChannel (const EvaluationInput& in, const juce::String& id,
                                     const std::vector<float>* spectrum, double sampleRate);

/** The whole check of the current selection (nothing selected: source none, no score). */
Evaluation evaluateSelection (const EvaluationInput& in);

/** The per-unit average over every channel on screen: each unit scored as it is when selected alone (the
    same measurement, band and signal-to-noise gate), without tilt or level; the average of one unit is its
    score. */
void evaluateUnits (const EvaluationInput& in, Evaluation& out);

/** A pink-noise spectrum per FFT bin falls 3 dB per octave where the response is flat: this adds the
    3 dB per octave back (around 1 kHz), so that it compares with responses measured by sweeps. */
void pinkSpectrumToResponse (std::vector<float>& spectrumDb, double sampleRate);

/** "315", "2.50k", "12.5k". */
juce::String formatHz (float hz);

/** "HP 70Hz · LP 3.00kHz", "HP 없음 · LP 80Hz". */
juce::String bandText (const Band& band);
} // namespace ChannelTarget
