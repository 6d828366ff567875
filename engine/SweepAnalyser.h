#pragma once

#include "engine/ChannelResult.h"
#include "engine/LogSweep.h"
#include "engine/RealFft.h"
#include "engine/SweepDeconvolver.h"
#include "engine/SweepReach.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

/** How the time-alignment display turns a result's raw curves into the curves it shows. */
struct SweepDisplaySettings
{
    float smoothingOct = 1.0f / 6.0f; // 0: none
    bool rawPhase = false;            // false: the arrival is taken out of the phase

    bool operator== (const SweepDisplaySettings&) const = default;

    /** Makes the display curves from the raw curves with the smoothing and the phase mode; a display curve
        that these leave as it is shares the raw curve. smoothingRate is the rate the magnitude smoothing
        assumes for the bins. */
    void apply (const SharedCurve& magDb, const SharedCurve& phaseDeg, double sampleRate,
                double smoothingRate, float peakInWindowMs, SharedCurve& dispMagDb,
                SharedCurve& dispPhaseDeg) const;
};

/** What the analysis of one sweep recording gave. */
struct SweepOutcome
{
    enum class Kind
    {
        nothing,  // there was no complete recording to analyse
        rejected, // the recording gave no usable result: statusText and rowText say why
        loopback, // a loopback calibration: loopbackMs
        channel   // a speaker channel: result, confidence, peakInWindowMs
    };

    Kind kind = Kind::nothing;
    juce::String id;
    juce::String statusText; // rejected: the sentence for the status line
    juce::String rowText;    // rejected: the short text for the channel row
    // rejected out of reach: when it came back and on which device, for the advice on what brings it within
    // reach on the device as it is set at any later time
    std::optional<SweepReach::LateArrival> late;

    ChannelResult result; // id, ir, curves, rate, delay, SNR, polarity and level (name and colour left empty)
    float confidence = 0.0f;     // how clearly the polarity is judged, 0 to 1; certain above 0.25
    float peakInWindowMs = 0.0f; // peak position inside the windowed impulse response
    float loopbackMs = 0.0f;

    // channel: the display curves, made with displaySettings on the analysis thread
    SharedCurve dispMagDb, dispPhaseDeg;
    SweepDisplaySettings displaySettings;

    /** What a screen made of a channel result away from the message thread, so that showing it costs the
        message thread little (see SweepMeasurement::prepareOnAnalysisThread); the engine only carries it. */
    struct Prepared
    {
        virtual ~Prepared() = default;
    };
    std::shared_ptr<Prepared> prepared;

    static SweepOutcome reject (const juce::String& id, const juce::String& statusText,
                                const juce::String& rowText);
};

/** Turns the recording of a played sweep into an arrival time, a polarity, an SNR and a calibrated frequency
    response, and checks that the recording holds a usable arrival at all.

    The recording starts with the first played sweep sample and runs on for (at least) recordedTailMs after
    the sweep. A sweep that comes back later than the recording reaches is cut off at its top: its arrival,
    polarity and response would be wrong, so it is refused as out of reach. A recording whose id is
    loopbackId is a loopback calibration: its arrival time is the system latency. For any other id the delay
    is the arrival time minus the latency given by the caller.

    Not thread-safe; keeps its working buffers, its transform plans and the spectrum of the sweep's inverse
    filter from one analysis to the next, so that only the first analysis of a series pays for planning and
    for fresh memory.
*/
class SweepAnalyser
{
public:
    static constexpr const char* loopbackId = "__loopback_cal__";

    /** How long a measurement records after the end of the sweep: the longest round trip plus arrival that
        the analysis can measure. */
    static constexpr int recordedTailMs = 500;

    /** How far before the start of the sweep a channel's peak may seem to arrive (the ringing of a
       band-limited response) before it is taken for a response that came back later than the recording
       reaches. */
    static constexpr float earliestPlausibleArrivalMs = 1.0f;

    /** How long a unit's response is taken to last after its arrival: the part of the impulse response that
        a channel's result keeps. */
    static constexpr int responseMs = 250;

    SweepAnalyser();
    ~SweepAnalyser();

    /** device: the device the sweep was played on, for the advice on a sweep out of reach. */
    SweepOutcome analyse (const juce::String& id, const float* recording, int numSamples,
                          const LogSweep& sweep, float latencyMs, const SweepReach::Device& device = {});

    /** The refusal of a recording whose sweep came back arrivalMs after it was played, later than the
        recording reaches: a sentence naming that limit (for a channel or for the loopback) and what on the
        device brings it within reach, and the short text of the channel row. soundingAtTheEnd tells whether
        the unit still played when the recording ended: then the top of what it plays was cut off, else (a
        low unit, whose part of the sweep came back while the screen recorded) only its arrival lies beyond
        what the screen measures. */
    static SweepOutcome outOfReach (const juce::String& id, float arrivalMs,
                                    const SweepReach::Device& device = {}, bool soundingAtTheEnd = true);

private:
    SweepOutcome analyseChannel (const juce::String& id, const ImpulseResponse& response,
                                 const LogSweep& sweep, float latencyMs);
    void computeResponse (const std::vector<float>& ir, int transformSize, int fadeIn, int fadeOut,
                          std::vector<float>& magDb, std::vector<float>& phaseDeg);

    SweepDeconvolver deconvolver;
    std::unique_ptr<RealFft> responseFft;
    FftBuffer responseBuffer;

    JUCE_DECLARE_NON_COPYABLE (SweepAnalyser)
};
