#pragma once

#include "engine/ChannelResult.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Number and text pieces that the CSV, HTML and PDF reports share. */
namespace ReportFormat
{
/** The value truncated toward zero, as a whole number; "-" for a value that is not finite. */
inline juce::String truncated (float value)
{
    if (!std::isfinite (value) || std::abs (value) >= 9.0e18f)
        return "-";
    return juce::String ((juce::int64) value);
}

/** Fixed point with the given number of decimals. */
inline juce::String fixed (float value, int decimals)
{
    return juce::String (value, decimals);
}

/** An octave-band label: 125, 500, 1k, 16k. */
inline juce::String bandLabel (float centreHz)
{
    return centreHz >= 1000.0f ? truncated (centreHz / 1000.0f) + "k" : truncated (centreHz);
}

/** A room-acoustics figure: the value with its decimals and unit (" s", " dB" or none), or "-" where the
    record gives none (the screen showed "--"). */
inline juce::String figureText (bool given, float value, int decimals, const char* unit = "")
{
    return given ? fixed (value, decimals) + unit : juce::String ("-");
}

/** The T20 in seconds of band `index` of a record's band list, or "-" where the band has none (0, or a list
    shorter than the bands). */
inline juce::String bandT20Text (const std::vector<float>& bandT20Ms, size_t index)
{
    const bool hasValue = index < bandT20Ms.size() && bandT20Ms[index] > 0.0f;
    return figureText (hasValue, hasValue ? bandT20Ms[index] / 1000.0f : 0.0f, 2);
}

/** The largest arrival time of the channels (the search starts from -1e9). */
inline float latestDelayMs (const std::vector<ChannelResult>& channels)
{
    float latest = -1.0e9f;
    for (const auto& c : channels)
        latest = std::max (latest, c.delayMs);
    return latest;
}

/** The delay-to-add cell of the reports: "+2.25 ms", or "기준 (0)" within 0.005 ms of the latest. */
inline juce::String delayToAddText (float latestMs, float delayMs)
{
    const auto diff = latestMs - delayMs;
    if (diff > 0.005f)
        return "+" + fixed (diff, 2) + " ms";
    return juce::String::fromUTF8 ("기준 (0)");
}

/** The polarity judgement of the reports (with a space in "판정 불가"). */
inline juce::String polarityText (const ChannelResult& c)
{
    if (!c.polarityCertain)
        return juce::String::fromUTF8 ("판정 불가");
    return juce::String::fromUTF8 (c.polarityPositive ? "정상" : "역상");
}

/** The local time as the reports show it when a record carries no time stamp. */
inline juce::String nowText()
{
    return juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M");
}
} // namespace ReportFormat
