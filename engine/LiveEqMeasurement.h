#pragma once

#include "engine/LiveEqAnalysis.h"
#include "engine/TransferFunctionAnalyser.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class AudioEngine;

/** The measuring side of the live EQ: reads the engine's origin, microphone and transfer analysers every
    tick, delays the origin for display, scores the measured response against the target and, when asked,
    moves the 31 EQ gains towards the target (Auto EQ).

    It holds at most one user count on the engine's shared transfer analyser and gives it back exactly once,
    whatever stops the measurement. It reads the analyser's results through its own publication count, so
    other screens reading the same analyser still see every new result.
*/
class LiveEqMeasurement
{
public:
    explicit LiveEqMeasurement (AudioEngine& engine);
    ~LiveEqMeasurement();

    struct Settings
    {
        bool transferOn = false;
        bool autoEq = false;
        bool showing = true; // traces and score only while shown; Auto EQ only while shown
        int graphDelayMs = 0;
        float smoothingOctaves = 1.0f / 6.0f;
    };

    /** What one tick produced for the display. */
    struct Frame
    {
        bool hasOrigin = false;
        std::vector<float> originGrid; // 100 values on liveEqDisplayGrid()
        bool hasCurve = false;
        bool curveFromTransfer = false;
        std::vector<float> curveGrid;
        bool hasPhase = false;
        std::vector<float> phaseDeg, coherence;
        double phaseSampleRate = 48000.0;
        bool hasScore = false;
        float score = 0.0f;     // smoothed
        bool autoEqRan = false; // Auto EQ weighed a new measurement this tick
        bool gainsChanged = false;
    };

    /** One timer tick at a wall-clock time in ms. */
    void tick (std::int64_t nowMs, const Settings& settings, Frame& frame);

    /** The target compared against (empty or unequal vectors: the built-in in-car target). */
    void setTarget (const std::vector<float>& freqs, const std::vector<float>& dB);
    float targetDbAt (float hz) const { return target (hz); }

    /** Takes a user count on the transfer analyser unless one is held already. */
    void holdTransferAnalyser();

    /** Gives the held user count back, if any. */
    void releaseTransferAnalyser();
    bool holdsTransferAnalyser() const noexcept { return holdingTransfer; }

    /** Empties the graph-delay history (after a change of the delay). */
    void clearOriginHistory() { originHistory.clear(); }

    /** Raw match score of a curve against the target, before smoothing. */
    float rawScore (const std::vector<float>& curveDb, double sampleRate) const;

    EqBandGains gains{};
    float matchScore = 0.0f;
    bool matchScoreValid = false;

    static constexpr int averageFrames = 30;
    static constexpr std::int64_t historyMs = 400;

private:
    struct OriginFrame
    {
        std::int64_t timeMs;
        std::vector<float> spectrumDb;
    };

    const std::vector<float>& delayedOrigin (std::int64_t nowMs, int delayMs,
                                             const std::vector<float>& newest);
    void showTransfer (const Settings&, const std::vector<float>* mic, Frame&);
    void showMic (const Settings&, const std::vector<float>& mic, Frame&);
    void updateScore (const std::vector<float>& curve, double sampleRate, Frame&);
    void autoEqFromTransfer (Frame&);
    void autoEqFromSpectra (const std::vector<float>& mic, const std::vector<float>& origin, Frame&);

    AudioEngine& engine;
    std::vector<float> targetFreqs, targetDb;
    std::function<float (float)> target;
    bool holdingTransfer = false;
    std::uint64_t transferSeen = 0;

    std::deque<OriginFrame> originHistory;
    std::deque<std::vector<float>> micAverageHistory, originAverageHistory;

    // Per-tick scratch, kept so a tick reuses its buffers.
    std::vector<float> origin, mic, curve;
    TransferFunctionAnalyser::Results results;
    bool resultsFresh = false;
};
