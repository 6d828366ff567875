#pragma once

#include "engine/ChannelTarget.h"
#include "session/SessionData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

/** The AUTO mode's procedure: the step table, the snapshot the checks read, and the checks that judge a step
    and tell the user in Korean what to enter into the car's DSP. */
namespace AutoFlow
{
enum CheckKind
{
    None = 0,
    Device = 1,
    Noise = 2,
    ReferenceLevel = 3,
    Channels = 4,
    Crossover = 5,
    Polarity = 6,
    TimeAlignment = 7,
    LevelMatch = 8,
    LeftRight = 9,
    ChannelTarget = 10,
    UnitCheck = 11
};

struct Step
{
    const char* id;
    const char* title;
    const char* panelId; // empty (never null) for a step without a screen of its own
    const char* body;
    bool required;
    int checkKind;
    int figure;
    bool showFigure;
    const char* backTo; // an earlier step to return to, or null
};

struct Verdict
{
    enum State : int
    {
        Pass = 0,
        Warning = 1,
        Fail = 2,
        NotEvaluated = 3
    };

    State state = NotEvaluated;
    juce::String headline;
    juce::StringArray details;
};

/** Everything the checks may look at, copied from the screens right before an evaluation. */
struct Context
{
    bool deviceOpen = false;
    int inputChannels = 0;
    juce::String deviceName;
    double sampleRate = 0.0;
    float noiseDb = 0.0f;
    bool micCalibrated = false;
    float micCalOffset = 0.0f;
    bool calibrationCurveLoaded = false;
    float outputRefDBFS = 0.0f;
    int activeChannels = 0;
    int crossoverChannels = 0;
    std::map<juce::String, ChannelTarget::Band> bands;
    std::vector<float> targetFreqs;
    std::vector<float> targetDb;
    Session::Data session;
    juce::StringArray activeChannelIds; // the ids switched on in the Channels screen, in set order
};

/** The 18 steps of the procedure, in order. */
const std::vector<Step>& steps();

/** Index of the step with this id (case-sensitive), or -1. */
int indexOf (const juce::String& id);

/** The Korean name of a speaker channel for verdict texts; falls back to the name, then to the id. */
juce::String displayName (const juce::String& channelId, const juce::String& channelName);

/** Judges a step from the snapshot. Pure: reads only its arguments. */
Verdict evaluate (const Step& step, const Context& ctx);

/** Power mean of a channel's magnitude between 200 Hz and 4 kHz, in dB. When the channel carries the absolute
    level its curve was referred to, the result is absolute too. False when the curve is unusable. */
bool midBandLevel (const ChannelResult& channel, float& levelDb);

/** The same over the part of 200 Hz - 4 kHz inside the band the channel plays; false also when that part is
    narrower than a third of an octave. */
bool midBandLevel (const ChannelResult& channel, const ChannelTarget::Band& band, float& levelDb);

/** The last line of the level-match and left/right verdicts: what their levels cover (a sweep's 200 Hz to
    4 kHz), beside what the level-match screen's live level covers (pink noise over the whole band), so that
    two different differences of the same units are not read as two answers to one question. */
juce::String levelCoverageNote();

bool isLeftSide (const juce::String& channelId);
bool isRightSide (const juce::String& channelId);

/** The colour of a verdict state in the AUTO windows. */
juce::Colour stateColour (Verdict::State state);
} // namespace AutoFlow
