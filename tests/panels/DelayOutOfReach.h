#pragma once

#include "panels/levels/SoundMeterPanel.h"
#include "panels/response/RTAPanel.h"
#include "tests/engine/SceneTruth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** The live transfer-function screens (the sound meter's delay finder, the RTA's transfer function) find the
    delay of the microphone behind the test signal by cross-correlating the first 4096 samples of a frame: a
    sound heard later than that is out of their reach, and they must say so instead of showing a number. */
namespace tzo::test
{
/** The longest lag a 4096-sample correlation searches (half of it, at most 0.3 s), in ms. */
inline double delayReachMs (double rate)
{
    return (std::min (2048.0, std::floor (0.3 * rate)) - 1.0) * 1000.0 / rate;
}

/** Where a scene's sound arrives against the reach: within it, beyond it, or too near its edge to say. */
enum class Reach
{
    within,
    beyond,
    atTheEdge
};

/** Where the sound of a group of speakers arrives against the reach: its first sound (the earliest speaker's
    delay) and its largest peak (peakMs, from arrivalOf), both behind the round trip. A millisecond either
    side of the reach is left open: a band-limited response spreads over that much. */
inline Reach reachOf (const std::vector<SimScene::Speaker>& speakers, double roundTripMs, double peakMs,
                      double rate)
{
    double earliestMs = 1.0e9;
    for (const auto& s : speakers)
        if (!isSilent (s, rate))
            earliestMs = std::min (earliestMs, s.delayMs);
    const double reach = delayReachMs (rate), margin = 1.0;
    if (roundTripMs + earliestMs > reach + margin)
        return Reach::beyond;
    if (roundTripMs + peakMs < reach - margin)
        return Reach::within;
    return Reach::atTheEdge;
}

/** The reason a check is skipped when the scene's sound lies on neither side of the reach. */
inline juce::String atTheEdgeReason (double rate)
{
    return "the scene's sound lies on neither side of the delay finder's reach (" +
           juce::String (delayReachMs (rate), 1) +
           " ms): its first sound or its peak lies within a millisecond of it, or the peak lies beyond it "
           "while the first sound does not, so whether a delay is found is open";
}

/** What the sound meter's message says when it finds no delay. */
inline juce::String soundMeterNoDelayText()
{
    return juce::String::fromUTF8 ("지연을 찾을 수 없습니다");
}

/** The sound meter shows no delay and no curve, and names the reach. */
inline void expectSoundMeterSaysOutOfReach (SoundMeterPanel& meter, double rate)
{
    EXPECT_FALSE (meter.core.delayFound);
    EXPECT_EQ (meter.delayButton.getButtonText(), "---.--ms");
    EXPECT_TRUE (meter.messageLabel.isVisible());
    EXPECT_TRUE (meter.messageLabel.getText().contains (soundMeterNoDelayText()))
        << meter.messageLabel.getText();
    EXPECT_TRUE (meter.messageLabel.getText().contains (juce::String (delayReachMs (rate), 1) + " ms"))
        << meter.messageLabel.getText();
    EXPECT_TRUE (meter.core.magnitudeDb.empty() && meter.core.impulseResponse.empty());
}

/** The RTA's transfer function shows no curve and no coherence, and names the reach. */
inline void expectRtaSaysOutOfReach (RTAPanel& panel, double rate)
{
    EXPECT_FALSE (panel.transferResults.delayFound);
    EXPECT_TRUE (panel.display->traces[0].dB.empty());
    EXPECT_TRUE (panel.phaseStrip->coherence.empty());
    EXPECT_TRUE (panel.transferMessage.isVisible());
    EXPECT_TRUE (panel.transferMessage.getText().startsWith ("No delay found"))
        << panel.transferMessage.getText();
    EXPECT_TRUE (panel.transferMessage.getText().contains (juce::String (delayReachMs (rate), 1) + " ms"))
        << panel.transferMessage.getText();
}
} // namespace tzo::test
