/*
 * Turns a sweep that came back too late into advice on which rate and buffer to set. adviceFor
 * subtracts the round trip of the playing device from the arrival, which leaves the time in the
 * car, and adds that time to the round trip of other settings to predict their arrival. It checks
 * the present setting first if the device has changed since, then takes the first fitting entry of
 * settingsToTry, and otherwise reports the shortest round trip there is. Every prediction goes
 * through Device::roundTripMs, so the figures in the sentences agree with the choice made. No
 * state is kept between calls.
 */
#include "engine/SweepReach.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
struct Setting
{
    double rate;
    int buffer;
};

juce::String ms (double value)
{
    return juce::String (value, 1) + " ms";
}

juce::String hz (double rate)
{
    return juce::String ((juce::int64) std::llround (rate)) + " Hz";
}

juce::String samples (int buffer)
{
    return juce::String (buffer) + " samples";
}

/** The setting in words: "a buffer of 256 samples", "a sample rate of 96000 Hz" or both. */
juce::String describe (const SweepReach::Device& device, const Setting& s)
{
    // Rates are doubles, so a difference under 0.5 Hz counts as the same rate. Entries of
    // settingsToTry differ from the device in rate or buffer, which is why the last return may
    // name the buffer without checking it.
    const bool rate = std::abs (s.rate - device.sampleRate) >= 0.5, buffer = s.buffer != device.bufferSize;
    if (rate && buffer)
        return "a sample rate of " + hz (s.rate) + " with a buffer of " + samples (s.buffer);
    return rate ? "a sample rate of " + hz (s.rate) : "a buffer of " + samples (s.buffer);
}

// The short action text. With both values changed it reads "Set 96000 Hz and a buffer of 128
// samples on the Device screen and measure again."
juce::String setOnDeviceScreen (const SweepReach::Device& device, const Setting& s)
{
    const bool rate = std::abs (s.rate - device.sampleRate) >= 0.5, buffer = s.buffer != device.bufferSize;
    juce::String what = rate ? hz (s.rate) : juce::String();
    if (buffer)
        what << (rate ? " and " : "") << "a buffer of " << samples (s.buffer);
    return "Set " + what + " on the Device screen and measure again.";
}

/** The settings to try, in order: smaller buffers at this rate (the largest first), then each higher rate
    (the lowest first) with this buffer and then with smaller ones. */
std::vector<Setting> settingsToTry (const SweepReach::Device& device)
{
    // Copies, because the lists are sorted here and the device is const.
    auto rates = device.sampleRates;
    auto buffers = device.bufferSizes;
    rates.sort();
    buffers.sort();
    // With 48000 Hz and 256 samples set, buffers 64, 128, 256 and 512 and rates 44100, 48000 and
    // 96000, the order is 48000/128, 48000/64, 96000/256, 96000/128, 96000/64. adviceFor takes the
    // first that fits, so this order is the order of preference.
    std::vector<Setting> settings;
    auto addBuffersBelow = [&] (double rate)
    {
        for (int i = buffers.size(); --i >= 0;)
            if (buffers[i] > 0 && buffers[i] < device.bufferSize)
                settings.push_back ({rate, buffers[i]});
    };
    addBuffersBelow (device.sampleRate);
    for (auto rate : rates)
        if (rate > device.sampleRate + 0.5)
        {
            settings.push_back ({rate, device.bufferSize});
            addBuffersBelow (rate);
        }
    return settings;
}

/** The setting with the shortest round trip the device offers (the current one when none is shorter). */
Setting shortestRoundTrip (const SweepReach::Device& device)
{
    Setting best{device.sampleRate, device.bufferSize};
    // The strict comparison keeps the earlier setting on a tie. Where the buffer does not count in
    // the round trip, a smaller one gains nothing and the present buffer stays.
    for (const auto& s : settingsToTry (device))
        if (device.roundTripMs (s.rate, s.buffer) < device.roundTripMs (best.rate, best.buffer))
            best = s;
    return best;
}
} // namespace

SweepReach::Device SweepReach::Device::of (juce::AudioIODevice* device)
{
    Device d;
    // The defaults leave the round trip at 0 samples, which adviceFor answers with its general
    // hint.
    if (device == nullptr)
        return d;
    d.sampleRate = device->getCurrentSampleRate();
    d.bufferSize = device->getCurrentBufferSizeSamples();
    d.roundTripSamples = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    d.sampleRates = device->getAvailableSampleRates();
    d.bufferSizes = device->getAvailableBufferSizes();
    return d;
}

double SweepReach::Device::roundTripMs (double rate, int buffer) const
{
    // A device that reports less than one buffer is taken to leave its buffer out of what it reports.
    const bool bufferCounts = bufferSize > 0 && roundTripSamples >= bufferSize;
    // Example: 1000 samples reported with a buffer of 256 at 48000 Hz are 20.8 ms. A buffer of 128
    // leaves 872 samples or 18.2 ms, and 96000 Hz with the old buffer gives 10.4 ms.
    const int total = bufferCounts ? roundTripSamples - bufferSize + buffer : roundTripSamples;
    return rate > 0.0 ? total * 1000.0 / rate : 0.0;
}

SweepReach::Advice SweepReach::adviceFor (const Device& device, double arrivalMs, double reachMs)
{
    // The same device stands for then and now, so the check for a changed setting is false and the
    // search for another one starts at once.
    return adviceFor ({device, arrivalMs, reachMs}, device);
}

SweepReach::Advice SweepReach::adviceFor (const LateArrival& late, const Device& device)
{
    const auto& then = late.playedOn;
    // Written as a negated comparison so that a NaN rate also ends here. Both devices need a round
    // trip: the old one to work out the way, the present one to predict from.
    if (!(device.sampleRate > 0.0) || device.roundTripSamples <= 0 || !(then.sampleRate > 0.0) ||
        then.roundTripSamples <= 0)
        return {
            "The device reports no latency, so what brings it within reach cannot be told: a higher sample "
            "rate or a smaller buffer shortens an interface's round trip.",
            "Try a higher sample rate or a smaller buffer on the Device screen."};

    const double reach = late.reachMs;
    const double now = device.roundTripMs (device.sampleRate, device.bufferSize);
    const bool known = late.arrivalMs >= 0.0;
    // The sound's way through the car; when the arrival is not known, at least what was left of the
    // recording after the device's own round trip then.
    const double roundTripThen = then.roundTripMs (then.sampleRate, then.bufferSize);
    // An arrival of 60 ms with a round trip of 20 ms leaves 40 ms for the car. The limit at 0
    // covers a reported round trip longer than the arrival itself.
    const double way = std::max (0.0, (known ? late.arrivalMs : reach) - roundTripThen);
    // With an unknown arrival, a reach of 50 ms and a round trip of 30 ms, the way is at least 20
    // ms and the limit 40 ms, so a setting needs a round trip of 20 ms or less, 10 ms shorter than
    // before.
    const double latest = known ? reach : reach - unknownArrivalShorteningMs;
    auto arrivalWith = [&] (const Setting& s) { return way + device.roundTripMs (s.rate, s.buffer); };
    // The condition named for an unknown arrival: with a reach of 50 ms and a round trip of 20 ms,
    // the sound may take up to 30 ms.
    auto ifTheSoundTakesUnder = [&] (const Setting& s)
    {
        return " if the sound takes under " + ms (reach - device.roundTripMs (s.rate, s.buffer)) +
               " through the car";
    };

    const Setting present{device.sampleRate, device.bufferSize};
    // The round trip is compared as well, since a device can report another latency at the same
    // rate and buffer. Without a change the present setting is the one that was just too late, so
    // it is not offered.
    const bool changed = std::abs (device.sampleRate - then.sampleRate) >= 0.5 ||
                         device.bufferSize != then.bufferSize ||
                         device.roundTripSamples != then.roundTripSamples;
    if (changed && arrivalWith (present) <= latest)
    {
        const auto setting = "As the device is set now (" + hz (present.rate) + ", buffer of " +
                             samples (present.buffer) + ") it comes back within reach";
        const juce::String again = "Measure again: as the device is set now, it comes back within reach.";
        return {(known ? setting + ", after about " + ms (arrivalWith (present)) + "."
                       : setting + ifTheSoundTakesUnder (present) + " (round trip " + ms (now) + ").") +
                    " Measure again.",
                again};
    }

    std::optional<Setting> choice;
    // Stops at the first setting that fits, not at the one with the shortest round trip, so the
    // advice changes as little as the order allows.
    for (const auto& s : settingsToTry (device))
        if (arrivalWith (s) <= latest)
        {
            choice = s;
            break;
        }

    if (choice)
    {
        const double roundTrip = device.roundTripMs (choice->rate, choice->buffer);
        const auto setting = "On this device " + describe (device, *choice) + " brings it within reach";
        const auto roundTrips = "round trip " + ms (roundTrip) + " instead of " + ms (now);
        const auto sentence =
            known ? setting + ": " + roundTrips + ", back after about " + ms (arrivalWith (*choice)) + "."
                  : setting + ifTheSoundTakesUnder (*choice) + " (" + roundTrips + ").";
        return {sentence + " " + setOnDeviceScreen (device, *choice), setOnDeviceScreen (device, *choice)};
    }

    // Reached only when no setting fits. The best one is still named, to show how far from the
    // reach the device stays.
    const auto best = shortestRoundTrip (device);
    const double bestRoundTrip = device.roundTripMs (best.rate, best.buffer);
    const auto where = std::abs (bestRoundTrip - now) < 1.0e-9
                           ? juce::String ("this rate and buffer")
                           : hz (best.rate) + ", buffer of " + samples (best.buffer);
    const juce::String nothing = "Nothing on this device brings it within reach: ";
    const auto sentence =
        known ? nothing + "at best (" + where + ") it comes back after about " + ms (arrivalWith (best)) +
                    ", " + ms (bestRoundTrip) + " of it the device's own round trip."
              : nothing +
                    "it came back too late to tell when, and no rate or buffer shortens the device's own "
                    "round trip (" +
                    ms (roundTripThen) + " when it was played) by more than " +
                    ms (unknownArrivalShorteningMs) + ".";
    // When the way alone fills the reach, even a round trip of 0 ms would be too late, so another
    // interface is not suggested.
    const juce::String why = known && way >= reach
                                 ? " The sound itself takes longer than this screen records."
                                 : " Only an interface with a shorter round trip can measure it.";
    return {sentence + why, "No rate or buffer of this device brings it within reach."};
}
