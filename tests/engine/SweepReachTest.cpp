#include <gtest/gtest.h>

#include "engine/SweepReach.h"

// A sweep that came back later than the time-alignment screen records: the advice names what brings it
// within reach on the device it was played on (a smaller buffer at this rate first, then the lowest higher
// rate), with the arrival that would give, or says plainly that nothing on the device can.
namespace
{
SweepReach::Device device (double rate, int buffer, int latencySamples, juce::Array<double> rates)
{
    // As the Simulated device reports itself: a fixed output latency and one buffer at the input.
    return {rate, buffer, latencySamples + buffer, std::move (rates), {64, 128, 256, 512, 1024, 2048}};
}

const juce::Array<double> allRates{44100.0, 48000.0, 96000.0};
} // namespace

TEST (SweepReach, NamesWhatBringsTheUnitWithinReachOrSaysNothingCan)
{
    struct Case
    {
        const char* what;
        SweepReach::Device device;
        double arrivalMs;
        const char* sentenceHas;
        const char* actionIs;
    };
    // An interface whose own round trip is 487.5 ms at 48 kHz (498.2 ms with a buffer of 512): the smallest
    // buffer saves 9.3 ms, twice the rate halves it.
    const auto slow = device (48000.0, 512, 23400, allRates);
    const Case cases[] = {
        {"a unit 16 ms away: only a higher rate", slow, 498.17 + 16.0,
         "On this device a sample rate of 96000 Hz brings it within reach: round trip 249.1 ms instead of "
         "498.2 ms, back after about 265.1 ms. Set 96000 Hz on the Device screen and measure again.",
         "Set 96000 Hz on the Device screen and measure again."},
        {"a unit just beyond the recording: the largest smaller buffer that does",
         device (48000.0, 2048, 22000, allRates), (22000 + 2048) / 48.0 + 5.0,
         "a buffer of 1024 samples brings it within reach",
         "Set a buffer of 1024 samples on the Device screen and measure again."},
        {"no higher rate offered", device (48000.0, 512, 23400, {44100.0, 48000.0}), 498.17 + 16.0,
         "Nothing on this device brings it within reach: at best (48000 Hz, buffer of 64 samples) it comes "
         "back "
         "after about 504.8 ms, 488.8 ms of it the device's own round trip. Only an interface with a shorter "
         "round trip can measure it.",
         "No rate or buffer of this device brings it within reach."},
        {"a sound too far for any round trip", slow, 498.17 + 400.0,
         "it comes back after about 644.4 ms, 244.4 ms of it",
         "No rate or buffer of this device brings it within reach."},
        {"a sound further than the recording itself", slow, 498.17 + 600.0,
         "The sound itself takes longer than this screen records.",
         "No rate or buffer of this device brings it within reach."},
        {"an arrival too late to tell when", slow, -1.0,
         "a sample rate of 96000 Hz brings it within reach if the sound takes under 250.9 ms through the car",
         "Set 96000 Hz on the Device screen and measure again."},
        {"a unit 2 ms away behind 47000 samples: whatever arrives within the 500 ms recorded is measured",
         device (48000.0, 512, 47000, allRates), 47512 / 48.0 + 2.0,
         "On this device a sample rate of 96000 Hz brings it within reach: round trip 494.9 ms instead of "
         "989.8 ms, back after about 496.9 ms.",
         "Set 96000 Hz on the Device screen and measure again."},
        {"a unit 2 ms away behind 47500 samples: a smaller buffer at 96 kHz, 0.5 ms inside the reach",
         device (48000.0, 512, 47500, allRates), 48012 / 48.0 + 2.0,
         "a sample rate of 96000 Hz with a buffer of 256 samples brings it within reach: round trip 497.5 ms "
         "instead of 1000.2 ms, back after about 499.5 ms.",
         "Set 96000 Hz and a buffer of 256 samples on the Device screen and measure again."},
        {"a device that reports no latency",
         {48000.0, 512, 0, allRates, {512}},
         514.0,
         "reports no latency",
         "Try a higher sample rate or a smaller buffer on the Device screen."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto advice = SweepReach::adviceFor (c.device, c.arrivalMs, 500.0);
        EXPECT_TRUE (advice.sentence.contains (c.sentenceHas)) << advice.sentence;
        EXPECT_EQ (advice.action, c.actionIs);
    }
}

TEST (SweepReach, TheRoundTripKeepsItsSamplesApartFromTheBuffer)
{
    const auto d = device (48000.0, 512, 23400, allRates);
    EXPECT_NEAR (d.roundTripMs (48000.0, 512), 23912 / 48.0, 1e-9);
    EXPECT_NEAR (d.roundTripMs (48000.0, 64), 23464 / 48.0, 1e-9);
    EXPECT_NEAR (d.roundTripMs (96000.0, 512), 23912 / 96.0, 1e-9);
    // A device that reports less than its buffer is taken to leave the buffer out of it.
    const SweepReach::Device small{48000.0, 512, 100, allRates, {64, 512}};
    EXPECT_NEAR (small.roundTripMs (48000.0, 64), 100 / 48.0, 1e-9);
}

// The advice for a unit refused on one setting follows the device as it is set later: the sound's way through
// the car stays, the round trip is the present one's.
TEST (SweepReach, FollowsTheDeviceAsItIsSetNow)
{
    const auto playedOn = device (48000.0, 512, 47000, allRates);
    const SweepReach::LateArrival late{playedOn, 47512 / 48.0 + 2.0, 500.0};
    struct Case
    {
        const char* what;
        SweepReach::Device now;
        const char* sentenceHas;
        const char* actionIs;
    };
    const Case cases[] = {
        {"unchanged", playedOn, "On this device a sample rate of 96000 Hz brings it within reach",
         "Set 96000 Hz on the Device screen and measure again."},
        {"switched to the rate advised", device (96000.0, 512, 47000, allRates),
         "As the device is set now (96000 Hz, buffer of 512 samples) it comes back within reach, after about "
         "496.9 ms. Measure again.",
         "Measure again: as the device is set now, it comes back within reach."},
        {"switched to a rate that is not enough", device (44100.0, 512, 47000, allRates),
         "On this device a sample rate of 96000 Hz brings it within reach",
         "Set 96000 Hz on the Device screen and measure again."},
        {"switched to 96 kHz with a buffer too large", device (96000.0, 2048, 47000, allRates),
         "On this device a buffer of 512 samples brings it within reach: round trip 494.9 ms instead of "
         "510.9 ms",
         "Set a buffer of 512 samples on the Device screen and measure again."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto advice = SweepReach::adviceFor (late, c.now);
        EXPECT_TRUE (advice.sentence.contains (c.sentenceHas)) << advice.sentence;
        EXPECT_EQ (advice.action, c.actionIs);
    }
}
