#pragma once

#include "engine/AcousticsResult.h"
#include "engine/ChannelRefusal.h"
#include "engine/ChannelResult.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Session
{
/** Reference levels in effect when a job record was assembled. */
struct Reference
{
    float outputRefDBFS = 0.0f;
    float targetSPL = 0.0f;
    float inputTargetDBFS = 0.0f;
    float micCalOffset = 0.0f;
    bool micCalibrated = false;
    juce::String micCalFile; // file name only, without its folder
};

/** The last distortion-sweep result. thdPct and rubBuzzPct run parallel to freqs. */
struct Distortion
{
    bool present = false;
    juce::String channelName; // the output the sweep was played on, e.g. "Out: All"
    std::vector<float> freqs;
    std::vector<float> thdPct;
    std::vector<float> rubBuzzPct;
    float worstThdPct = 0.0f;
    float worstThdHz = 0.0f;
    float worstRubPct = 0.0f;
    float worstRubHz = 0.0f;
    float noiseFloorPct = 0.0f;
};

/** The last room-acoustics result: the record the room-acoustics screen keeps its latest figures in. */
using Acoustics = AcousticsResult;

/** The job record: what a session file keeps and what the CSV, HTML and PDF reports show.

    A plain value, assembled fresh for every save, export, report and preview.
*/
struct Data
{
    juce::String title;
    juce::String vehicle;
    juce::String engineer;
    juce::String notes;
    juce::String createdAt; // ISO 8601 text of the file it was read from; empty when built from the screens
    Reference reference;
    std::vector<ChannelResult> channels;
    /** Channels whose last measurement was refused: none of them is in channels. A session file keeps them
        (under "refusedChannels", written only when there is one), so that a loaded job still says which
        channels have no result and why; the reports do not show them. */
    std::vector<ChannelRefusal> refusedChannels;
    Distortion distortion;
    Acoustics acoustics;
    juce::String app;
};

/** True when the record holds anything worth a session file or a report. */
inline bool hasMeasurements (const Data& d)
{
    return !d.channels.empty() || d.distortion.present || d.acoustics.present;
}

/** True when the record holds a table for the CSV export (room acoustics have none). */
inline bool hasCsvTables (const Data& d)
{
    return !d.channels.empty() || d.distortion.present;
}
} // namespace Session
